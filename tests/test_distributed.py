"""tarvo.fit(client=...): chains as tasks of a Dask cluster of two worker
processes (and of a plain concurrent.futures executor) pool to exactly the
one-machine fit; a chain that raises or whose worker dies fails the fit with
an error naming the chain."""

import concurrent.futures
import os

import dask
import networkx as nx
import pytest
from distributed import Client, LocalCluster

import _tarvo
import tarvo

GRAPH = nx.karate_club_graph()
HELD_OUT = [(0, 1, 1), (5, 33, 2), (8, 30, 1)]
# Three chains on two workers: one worker runs two of them.
SCHEDULE = {
    "sweeps": 2,
    "burn_sweeps": 5,
    "samples_per_chain": 3,
    "num_chains": 3,
    "seed": 2**31 - 2,  # chain seeds wrap around as in the native fit
    "store_posterior_predictive_data": True,
}
# Seconds; a healthy run of this file takes about ten.
TIMEOUT = 60


@pytest.fixture(scope="module")
def client():
    # A worker that dies fails its task at once instead of being retried.
    with dask.config.set({"distributed.scheduler.allowed-failures": 0}):
        with (
            LocalCluster(
                n_workers=2,
                threads_per_worker=1,
                processes=True,
                dashboard_address=None,
                timeout=TIMEOUT,
            ) as cluster,
            Client(cluster, timeout=TIMEOUT) as client,
        ):
            yield client


@pytest.fixture(scope="module")
def local_result():
    return tarvo.fit(GRAPH, **SCHEDULE)


def test_pooled_cluster_fit_equals_the_local_fit(client, local_result):
    pooled = tarvo.fit(GRAPH, client=client, timeout=TIMEOUT, **SCHEDULE)
    assert pooled == local_result
    assert pooled.samples["chain_id"].tolist() == [0, 0, 0, 1, 1, 1, 2, 2, 2]
    assert pooled.native.start_chain_ids.tolist() == [0, 1, 2]
    assert pooled.mdl_value == local_result.mdl_value
    assert pooled.consensus_partition == local_result.consensus_partition
    assert pooled.log_posterior_predictive(HELD_OUT) == local_result.log_posterior_predictive(
        HELD_OUT
    )
    assert len(client.scheduler_info()["workers"]) == 2


def test_a_futures_executor_pools_the_same_fit(local_result):
    with concurrent.futures.ThreadPoolExecutor(max_workers=2) as executor:
        assert tarvo.fit(GRAPH, client=executor, **SCHEDULE) == local_result


class SwapChain:
    """Forwards to an executor, but runs `task` in place of chain `chain`."""

    def __init__(self, executor, chain, task):
        self.executor, self.chain, self.task = executor, chain, task
        self.submitted = 0
        if hasattr(executor, "scatter"):
            self.scatter = executor.scatter

    def submit(self, fn, *args, **kwargs):
        chain, self.submitted = self.submitted, self.submitted + 1
        return self.executor.submit(self.task if chain == self.chain else fn, *args, **kwargs)


def unknown_model(graph, settings):
    # Chains whose native fit refuses its request.
    return _tarvo.fit_backend(graph.num_nodes, graph.edges, **{**settings, "model": "nonesuch"})


@pytest.mark.parametrize(
    "task, cause",
    [
        (lambda graph, settings: unknown_model(graph, settings), "unknown model"),
        (lambda graph, settings: os._exit(1), "KilledWorker"),
    ],
    ids=["raises", "worker dies"],
)
def test_a_failing_chain_fails_the_whole_fit_naming_it(client, task, cause):
    with pytest.raises(tarvo.ChainFailedError, match=f"chain 1 .*{cause}") as failure:
        tarvo.fit(GRAPH, client=SwapChain(client, 1, task), timeout=TIMEOUT, **SCHEDULE)
    assert failure.value.chain == 1
    client.wait_for_workers(2, timeout=TIMEOUT)  # the nanny restarts a dead worker


def test_chains_that_take_too_long_time_out(local_result):
    with concurrent.futures.ThreadPoolExecutor(max_workers=1) as executor:
        with pytest.raises(TimeoutError, match="no result was pooled"):
            tarvo.fit(GRAPH, client=executor, timeout=0.0, **SCHEDULE)
