#!/usr/bin/env python3
"""Reads points ("x y", one a line) from standard input and prints their
least-squares fits in the editor's result texts, one a line: linear,
exponential (a line through x and ln y), reciprocal (a line through 1/x and y)
and quadratic. The lines come from the standard library's linear regression
and numpy's polynomial fit, as an outside check of the editor's sums."""
import math
import statistics
import sys

import numpy

xs, ys = [], []
for line in sys.stdin:
    x, y = line.split()
    xs.append(float(x))
    ys.append(float(y))

linear = statistics.linear_regression(xs, ys)
print(f"f(x) = {linear.intercept:f} + {linear.slope:f} * x")
exponential = statistics.linear_regression(xs, [math.log(y) for y in ys])
print(f"f(x) = {math.exp(exponential.intercept):f} * e ^ ({exponential.slope:f} * x)")
reciprocal = statistics.linear_regression([1 / x for x in xs], ys)
print(f"f(x) = {reciprocal.intercept:f} + {reciprocal.slope:f} * 1/x")
c2, c1, c0 = numpy.polyfit(xs, ys, 2)
print(f"f(x) = {c2:f} * x^2 + {c1:f} * x + {c0:f}")
