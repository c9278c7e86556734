"""A fit's result in words: which model, which groups, what sets them apart,
and whether the chains can be trusted."""

from __future__ import annotations

import numpy as np

from .convergence import ESS_TARGET, RHAT_LIMIT

__all__ = ["explanation"]

# A degree correction below this counts as none: the description then spends
# no bits on how a group's edges spread over its nodes.
NO_DEGREE_CORRECTION = 0.1
# Groups whose mean weighted degrees differ by this factor differ by degree.
DEGREE_CONTRAST = 2.0


# Where a reader finds the candidates and how another model is fitted, in
# Python and on the command line.
_PYTHON_TERMS = {
    "choice": "result.model_choice",
    "refit": 'tarvo.fit(graph, model="traditional_SBM")',
    "diagnostics": "result.diagnostics()",
}
_COMMAND_LINE_TERMS = {
    "choice": 'the "model_choice" of summary.json',
    "refit": "tarvo fit --model traditional_SBM",
    "diagnostics": 'the "diagnostics" of summary.json',
}


def explanation(result, graph=None, *, command_line: bool = False) -> str:
    """What `FitResult.explain` returns: a few lines of plain words, naming
    the command line's options and files instead of Python's where asked."""
    if result.summary["num_samples"] == 0:
        return "The fit holds no samples: nothing to explain."
    terms = _COMMAND_LINE_TERMS if command_line else _PYTHON_TERMS
    lines = [_model_line(result, terms), _groups_line(result)]
    if graph is not None:
        lines += _structure_lines(result, graph, terms)
    lines.append(_chains_line(result, terms))
    return "\n".join(lines)


def _reading(weight_model: str) -> str:
    return "" if weight_model == "counts" else f" with the weights read as {weight_model}"


def _model_line(result, terms) -> str:
    line = f"Model: {result.model}{_reading(result.weight_model)}"
    table = result.model_choice
    if table is None or len(table) < 2:
        return line + " (as named)."
    best, runner = table.iloc[0], table.iloc[1]
    return (
        f"{line}, the shortest of {len(table)} descriptions searched "
        f"({best['description_length']:.1f} nats; the next, {runner['model']}"
        f"{_reading(runner['weight_model'])}, is "
        f"{runner['description_length'] - best['description_length']:.1f} nats longer); "
        f"{terms['choice']} lists them all."
    )


def _groups_line(result) -> str:
    estimate = result.point_estimate()
    sizes = sorted((len(group) for group in estimate.groups), reverse=True)
    shown = ", ".join(map(str, sizes[:8])) + (", ..." if len(sizes) > 8 else "")
    counts = result.samples["num_groups"]
    low, high = int(counts.min()), int(counts.max())
    spread = f"{low}" if low == high else f"{low} to {high} ({counts.mean():.1f} on average)"
    alone = estimate.num_singletons
    return (
        f"Groups: the point estimate holds {estimate.num_groups} group"
        f"{'s' if estimate.num_groups != 1 else ''} ({shown} nodes"
        f"{f'; {alone} of one node' if alone else ''}); the samples hold {spread}."
    )


def _structure_lines(result, graph, terms) -> list[str]:
    from .plotting import _graph_edges

    groups = result.point_estimate().partition
    edges = _graph_edges(graph)
    count = max(groups.values(), default=-1) + 1
    if count < 2 or not edges:
        return []
    degree = {node: 0.0 for node in groups}
    inside = total = 0.0
    for u, v, w in edges:
        if u not in groups or v not in groups:
            raise ValueError(f"edge ({u!r}, {v!r}) names a node that was not in the fitted graph")
        degree[u] += w
        degree[v] += w
        total += w
        inside += w if groups[u] == groups[v] else 0.0
    sizes = np.bincount(list(groups.values()), minlength=count)
    strength = np.bincount(
        list(groups.values()), weights=[degree[n] for n in groups], minlength=count
    )
    # Groups of one node say little about degrees: compare the others.
    compared = [g for g in range(count) if sizes[g] > 1] or list(range(count))
    mean_degree = {g: strength[g] / sizes[g] for g in compared}
    high = max(compared, key=mean_degree.get)
    low = min(compared, key=mean_degree.get)
    # The share of edge weight inside groups were the edges spread at random
    # over the same degrees.
    expected = float(np.sum(strength**2)) / (4.0 * total**2) if total > 0 else 0.0
    share = inside / total if total > 0 else 0.0
    kind = "assortative: more" if share > expected else "disassortative: less"
    lines = [
        f"Structure: {100 * share:.0f}% of the edge weight lies within groups, {kind} than "
        f"the {100 * expected:.0f}% that edges spread at random over the same degrees would "
        f"give; the nodes of group {high} have a mean weighted degree of "
        f"{mean_degree[high]:.1f}, those of group {low} {mean_degree[low]:.1f}."
    ]
    correction = result.mdl_parameters.get("degree_correction")
    contrast = mean_degree[low] > 0 and mean_degree[high] / mean_degree[low] >= DEGREE_CONTRAST
    if correction is not None and correction < NO_DEGREE_CORRECTION and contrast:
        lines.append(
            f"Degrees: the degree correction is near 0 ({correction:.2f}), so the description "
            "spends no bits on how a group's edges spread over its nodes, and nodes of high "
            "degree form groups apart from those of low degree (hubs and periphery). Models "
            "that correct for degrees group nodes by whom they link to instead: compare their "
            f"rows in {terms['choice']}, or fit one, e.g. {terms['refit']}."
        )
    return lines


def _chains_line(result, terms) -> str:
    settings = result.settings
    chains = settings.get("num_chains", 0)
    sampling = settings.get("sampling")
    if sampling is None:
        return (
            f"Chains: {chains} chains of {settings.get('samples_per_chain', 0)} samples each "
            f"(a fixed schedule): see {terms['diagnostics']}."
        )
    rounds = sampling["rounds"]
    met = "met" if sampling["converged"] else "did not meet, in the time given,"
    return (
        f"Chains: the {chains} chains {met} the convergence targets (R-hat <= {RHAT_LIMIT}, "
        f"bulk and tail ESS >= {ESS_TARGET:g}) after {rounds} round{'s' if rounds != 1 else ''} "
        f"and {sampling['samples_drawn_per_chain']:,} samples each."
    )
