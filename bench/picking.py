"""Quality of centroids against the truth of a synthetic profile run (bench/picking.sh).

    picking.py TRUTH.tsv NAME=CENTROIDS ...

TRUTH.tsv is what plraw_bench_picking writes (scan, mz, height, fwhm, noise_sd per true peak).
Each CENTROIDS is a TSV (scan, mz, intensity) or an mzML file (read with pymzml, spectra in
order, the n-th spectrum being scan n). For each NAME it prints "picking_<figure>_<NAME>: value"
lines:

    recall          true peaks of height >= 10 noise sd with a centroid within half a width
    precision       centroids above 3 noise sd that lie within half a width of a true peak
    mz_median_ppm   median |m/z error| of the recalled peaks (their nearest centroid), ppm
    mz_p95_ppm      95th percentile of the same
    height_median   median |height error| / true height of the recalled peaks
    centroids       centroids per scan
"""

import csv
import sys

import numpy as np


def read_truth(path):
    rows = list(csv.DictReader(open(path), delimiter="\t"))
    scan = np.array([int(r["scan"]) for r in rows])
    mz = np.array([float(r["mz"]) for r in rows])
    height = np.array([float(r["height"]) for r in rows])
    fwhm = np.array([float(r["fwhm"]) for r in rows])
    noise = float(rows[0]["noise_sd"])
    return {s: (mz[scan == s], height[scan == s], fwhm[scan == s]) for s in np.unique(scan)}, noise


def read_centroids(path):
    by_scan = {}
    if path.lower().endswith(".mzml"):
        import pymzml
        for n, spectrum in enumerate(pymzml.run.Reader(path)):
            by_scan[n] = (np.asarray(spectrum.mz, float), np.asarray(spectrum.i, float))
        return by_scan
    data = np.loadtxt(path, delimiter="\t", skiprows=1, ndmin=2)
    for s in np.unique(data[:, 0]).astype(int):
        rows = data[data[:, 0] == s]
        order = np.argsort(rows[:, 1])
        by_scan[s] = (rows[order, 1], rows[order, 2])
    return by_scan


def nearest(sorted_values, queries):
    """Index of the nearest element of sorted_values for each query (sorted_values not empty)."""
    i = np.searchsorted(sorted_values, queries)
    lo = np.clip(i - 1, 0, len(sorted_values) - 1)
    hi = np.clip(i, 0, len(sorted_values) - 1)
    take_hi = np.abs(sorted_values[hi] - queries) < np.abs(sorted_values[lo] - queries)
    return np.where(take_hi, hi, lo)


def evaluate(truth, noise, centroids):
    wanted = found = kept = correct = count = 0
    mz_errors, height_errors = [], []
    for s, (tmz, theight, tfwhm) in truth.items():
        order = np.argsort(tmz)
        tmz, theight, tfwhm = tmz[order], theight[order], tfwhm[order]
        cmz, cint = centroids.get(s, (np.zeros(0), np.zeros(0)))
        order = np.argsort(cmz)
        cmz, cint = cmz[order], cint[order]
        count += len(cmz)
        strong = theight >= 10 * noise
        wanted += int(strong.sum())
        if len(cmz):
            k = nearest(cmz, tmz[strong])
            error = cmz[k] - tmz[strong]
            hit = np.abs(error) <= 0.5 * tfwhm[strong]
            found += int(hit.sum())
            mz_errors.extend(np.abs(error[hit]) / tmz[strong][hit] * 1e6)
            height_errors.extend(np.abs(cint[k][hit] - theight[strong][hit]) / theight[strong][hit])
        above = cint > 3 * noise
        kept += int(above.sum())
        if above.any():
            j = nearest(tmz, cmz[above])
            correct += int((np.abs(cmz[above] - tmz[j]) <= 0.5 * tfwhm[j]).sum())
    return {
        "recall": found / wanted if wanted else float("nan"),
        "precision": correct / kept if kept else float("nan"),
        "mz_median_ppm": float(np.median(mz_errors)) if mz_errors else float("nan"),
        "mz_p95_ppm": float(np.percentile(mz_errors, 95)) if mz_errors else float("nan"),
        "height_median": float(np.median(height_errors)) if height_errors else float("nan"),
        "centroids": count / len(truth),
    }


def main(argv):
    truth, noise = read_truth(argv[1])
    for argument in argv[2:]:
        name, path = argument.split("=", 1)
        figures = evaluate(truth, noise, read_centroids(path))
        for key, value in figures.items():
            print(f"picking_{key}_{name}: {value:.4g}")


if __name__ == "__main__":
    main(sys.argv)
