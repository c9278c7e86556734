"""Coarse start partitions for the search, from the eigenvectors of the Bethe-Hessian.

Merges from single nodes follow edges first, so groups that show only in the
edges between them (disassortative structure) or only in aggregate (groups
near the limit of detectability) are merged away before they can be seen.
The Bethe-Hessian H(r) = (r^2 - 1) I - r A + D, with r the square root of the
mean excess degree, has a negative eigenvalue for each group that its
eigenvectors can detect in a sparse graph (Saade, Krzakala and Zdeborova 2014):
H(r) for assortative structure and H(-r) for disassortative. k-means on the
eigenvectors of the lowest eigenvalues of both then gives coarse partitions,
which the native search refines, merges down and scores by the model's own
description length next to the search from single nodes.
"""

from __future__ import annotations

import numpy as np
import scipy.sparse as sparse
import scipy.sparse.linalg as sparse_linalg

__all__ = ["bethe_hessian_starts"]

#: Eigenvectors kept from the two operators together, and so the largest
#: number of groups of a start.
MAX_EIGENVECTORS = 12
#: Starts with one and two groups more than the negative eigenvalues count.
EXTRA_STARTS = 2
#: Up to this many nodes the eigenpairs are computed densely. BLAS runs a
#: problem this small on one thread; on larger dense ones its threads cost
#: far more processor time than Lanczos iterations on the sparse operator
#: (on a graph of 77 nodes, 130 ms against 2 ms).
DENSE_NODE_LIMIT = 24
#: Eigenvalues asked of a sparse operator at first; more only when all of
#: them are negative.
FIRST_EIGENVALUES = 4
#: The eigenvectors only need to place nodes roughly: the search refines.
EIGEN_TOLERANCE = 1e-4
#: On graphs of this many nodes or more, a Lanczos run stops after
#: LANCZOS_ITERATIONS restarts and keeps the eigenpairs that converged. The
#: eigenvalues of groups lie apart from the bulk of the spectrum and converge
#: within a few restarts (ten assortative or faint groups, or disassortative
#: ones, of 10^5 nodes: 5 to 20), while those at the bulk's edge crowd
#: together as the graph grows and take ever more: at 3 * 10^5 nodes with
#: 100 planted groups, the lowest four of H(-r), all at the edge, took 72 s
#: of the starts' 102 s, and at 10^6 nodes the starts took longer than the
#: search's shared first levels. Those eigenvectors place nodes by noise, and
#: a start leaves them out.
LANCZOS_NODE_LIMIT = 20_000
LANCZOS_ITERATIONS = 50
KMEANS_INITS = 4
KMEANS_ITERATIONS = 50


def bethe_hessian_starts(
    num_nodes: int, edges: list[tuple[int, int, float]], *, seed: int, num_groups: int = 0
) -> list[list[int]]:
    """Start partitions for the native search, one per number of groups.

    Without `num_groups`: partitions into q, q + 1 and q + 2 groups, q the
    count of negative eigenvalues (at least 2, at most MAX_EIGENVECTORS). On
    finite graphs the eigenvalue of a detectable group may sit just above
    zero, and eigenvalues that are equal in expectation (the k - 1 of k equal
    disassortative groups) spread apart, so that two of them can (200 nodes
    in 4 such groups: one below zero, two at 0.5 and 1.0, the bulk from 3.6);
    fewer groups than q the search reaches by merging. With
    `num_groups` >= 2: one partition with that many groups. Labels run from
    0; the graph is read as simple (weights, repeated edges and self-loops
    ignored). Deterministic for a seed, and independent of the order of the
    edges. Empty when the graph is too small or too sparse for the
    eigenvalues to say anything (mean excess degree at most 1), or when no
    eigenpair converged within the restarts of a large graph.
    """
    if num_groups == 1 or num_nodes < 4:
        return []
    adjacency = simple_adjacency(num_nodes, edges)
    degree = np.asarray(adjacency.sum(axis=1)).ravel()
    if degree.sum() == 0:
        return []
    excess = float((degree * degree).sum() / degree.sum()) - 1.0
    if excess <= 1.0:
        return []
    rng = np.random.default_rng(seed & 0xFFFFFFFF)  # seeds may be negative
    values, vectors = lowest_eigenpairs(adjacency, degree, np.sqrt(excess), rng)
    if values.size == 0:
        return []
    if num_groups:
        counts = [num_groups] if num_groups <= num_nodes else []
    else:
        negative = int((values < 0).sum())
        counts = sorted(
            {min(max(negative + extra, 2), MAX_EIGENVECTORS) for extra in range(EXTRA_STARTS + 1)}
        )
    return [kmeans(vectors[:, : min(count, vectors.shape[1])], count, rng) for count in counts]


def simple_adjacency(num_nodes: int, edges: list[tuple[int, int, float]]) -> sparse.csr_matrix:
    """The symmetric 0/1 adjacency matrix without self-loops, indices sorted."""
    pairs = np.array([(u, v) for u, v, _ in edges if u != v], dtype=np.int64).reshape(-1, 2)
    pairs = np.unique(np.sort(pairs, axis=1), axis=0)
    rows = np.concatenate([pairs[:, 0], pairs[:, 1]])
    cols = np.concatenate([pairs[:, 1], pairs[:, 0]])
    adjacency = sparse.csr_matrix((np.ones(rows.size), (rows, cols)), shape=(num_nodes, num_nodes))
    adjacency.sum_duplicates()
    adjacency.sort_indices()
    return adjacency


def bethe_hessian(adjacency: sparse.csr_matrix, degree: np.ndarray, r: float) -> sparse.csr_matrix:
    """H(r) = (r^2 - 1) I - r A + D."""
    return (sparse.diags(degree + r * r - 1.0) - r * adjacency).tocsr()


def lowest_eigenpairs(
    adjacency: sparse.csr_matrix, degree: np.ndarray, r: float, rng: np.random.Generator
) -> tuple[np.ndarray, np.ndarray]:
    """The lowest eigenvalues of H(r) and H(-r) together, ascending, at most
    MAX_EIGENVECTORS, with their eigenvectors as columns."""
    num_nodes = adjacency.shape[0]
    values, vectors = [], []
    for signed_r in (r, -r):
        operator = bethe_hessian(adjacency, degree, signed_r)
        if num_nodes <= DENSE_NODE_LIMIT:
            found, found_vectors = np.linalg.eigh(operator.toarray())
            found, found_vectors = found[:MAX_EIGENVECTORS], found_vectors[:, :MAX_EIGENVECTORS]
        else:
            found, found_vectors = sparse_lowest(operator, FIRST_EIGENVALUES, rng)
            if found.size == FIRST_EIGENVALUES and (found < 0).all():
                found, found_vectors = sparse_lowest(operator, MAX_EIGENVECTORS, rng)
        values.append(found)
        vectors.append(found_vectors)
    values, vectors = np.concatenate(values), np.hstack(vectors)
    order = np.argsort(values, kind="stable")[:MAX_EIGENVECTORS]
    return values[order], vectors[:, order]


def sparse_lowest(
    operator: sparse.csr_matrix, count: int, rng: np.random.Generator
) -> tuple[np.ndarray, np.ndarray]:
    """The `count` lowest eigenpairs by Lanczos, from a seeded start vector
    (ARPACK's own start vector changes from call to call); on large graphs
    only those that converge within LANCZOS_ITERATIONS restarts."""
    num_nodes = operator.shape[0]
    start = rng.random(num_nodes)
    max_iterations = LANCZOS_ITERATIONS if num_nodes >= LANCZOS_NODE_LIMIT else None
    try:
        found, found_vectors = sparse_linalg.eigsh(
            operator, k=count, which="SA", v0=start, tol=EIGEN_TOLERANCE, maxiter=max_iterations
        )
    except sparse_linalg.ArpackNoConvergence as unconverged:
        found, found_vectors = unconverged.eigenvalues, unconverged.eigenvectors
    order = np.argsort(found, kind="stable")
    return found[order], found_vectors[:, order]


def kmeans(points: np.ndarray, count: int, rng: np.random.Generator) -> list[int]:
    """Labels 0 .. count - 1 of the rows of `points` by Lloyd's k-means from
    k-means++ seeds, the best of KMEANS_INITS runs by the sum of squared
    distances."""
    best_labels, best_inertia = None, np.inf
    squared_norms = (points * points).sum(axis=1)
    for _ in range(KMEANS_INITS):
        centres = kmeans_plus_plus(points, squared_norms, count, rng)
        labels = None
        for _ in range(KMEANS_ITERATIONS):
            new_labels = squared_distances(points, squared_norms, centres).argmin(axis=1)
            if labels is not None and (new_labels == labels).all():
                break
            labels = new_labels
            sizes = np.bincount(labels, minlength=count)
            sums = np.stack(
                [np.bincount(labels, weights=column, minlength=count) for column in points.T], 1
            )
            filled = sizes > 0
            centres[filled] = sums[filled] / sizes[filled, None]
        inertia = squared_distances(points, squared_norms, centres)[
            np.arange(len(points)), labels
        ].sum()
        if inertia < best_inertia:
            best_labels, best_inertia = labels, inertia
    return best_labels.tolist()


def kmeans_plus_plus(
    points: np.ndarray, squared_norms: np.ndarray, count: int, rng: np.random.Generator
) -> np.ndarray:
    """Seeds drawn with probability proportional to the squared distance to
    the nearest seed so far."""
    centres = np.empty((count, points.shape[1]))
    centres[0] = points[rng.integers(len(points))]
    nearest = squared_distances(points, squared_norms, centres[:1]).ravel()
    for k in range(1, count):
        total = nearest.sum()
        if total > 0:
            centres[k] = points[rng.choice(len(points), p=nearest / total)]
        else:
            centres[k] = points[rng.integers(len(points))]
        nearest = np.minimum(
            nearest, squared_distances(points, squared_norms, centres[k : k + 1]).ravel()
        )
    return centres


def squared_distances(
    points: np.ndarray, squared_norms: np.ndarray, centres: np.ndarray
) -> np.ndarray:
    """Squared distances of every point to every centre, never below 0."""
    product = points @ centres.T
    return np.maximum(squared_norms[:, None] - 2.0 * product + (centres * centres).sum(1), 0.0)
