// Draws every .plot element from the page's data with uPlot: zoom by dragging (double-click
// zooms out), values under the cursor in the legend. The charts are kept in plraw.charts, by
// the plot's number, for whoever inspects the page.
(function () {
  "use strict";
  var data = JSON.parse(document.getElementById("plraw-data").textContent);
  // The colours and dash patterns of the static pictures: a series names them by number.
  var colours = ["#1f5fa8", "#d1495b", "#2e8b57", "#e89005", "#7b4fa8", "#00798c", "#8c564b",
                 "#555555"];
  var dashes = [null, [7, 4], [2, 3], [9, 3, 2, 3]];
  var markerStyles = ["solid", "dashed", "dotted", "dashed"];  // the legend's, in CSS
  var superscripts = "\u2070\u00b9\u00b2\u00b3\u2074\u2075\u2076\u2077\u2078\u2079";
  // Values under the cursor: as many digits as a float holds.
  function fmt(v) {
    if (v == null || !isFinite(v)) return "\u2013";
    var a = Math.abs(v);
    if (a !== 0 && (a >= 1e7 || a < 1e-3)) return v.toExponential(4);
    return String(+v.toPrecision(7));
  }
  // Tick labels, the same on both axes: in multiples of `scale`, with the decimals the step
  // between ticks needs, without separators.
  function tickLabels(scale) {
    return function (u, splits, axis, space, step) {
      var d = 0, r = step / scale;
      while (d < 12 && r > 0 && isFinite(r) && Math.abs(r - Math.round(r)) > 1e-6 * r) {
        r *= 10;
        d++;
      }
      return splits.map(function (v) {
        var text = (v / scale).toFixed(d);
        return /^-0(\.0*)?$/.test(text) ? text.slice(1) : text;
      });
    };
  }
  // Room for the widest tick label, measured in the axis' font, so that it never runs into the
  // axis label.
  function axisSize(u, values, axis, cycle) {
    var a = u.axes[axis];
    if (cycle > 1 && a._size) return a._size;  // settled: no new measure per redraw
    var widest = 0;
    if (values) {
      u.ctx.font = a.font[0];
      values.forEach(function (v) { widest = Math.max(widest, u.ctx.measureText(v).width); });
    }
    return Math.ceil(a.ticks.size + a.gap + widest / (window.devicePixelRatio || 1)) + 4;
  }
  // Centroid spectra and channel data: one vertical line from zero per point.
  function sticks(u, si, i0, i1) {
    var xs = u.data[0], ys = u.data[si], path = new Path2D();
    var base = u.valToPos(Math.max(0, u.scales.y.min), "y", true);
    for (var i = i0; i <= i1; i++) {
      if (ys[i] == null) continue;
      var x = u.valToPos(xs[i], "x", true);
      path.moveTo(x, base);
      path.lineTo(x, u.valToPos(ys[i], "y", true));
    }
    return { stroke: path, fill: null };
  }
  function noLine() { return null; }
  // The finite values of plots' y data: [lowest, highest], or null.
  function extent(plots) {
    var lo = Infinity, hi = -Infinity;
    plots.forEach(function (p) {
      p.series.forEach(function (s) {
        s.y.forEach(function (v) {
          if (v == null || !isFinite(v)) return;
          if (v < lo) lo = v;
          if (v > hi) hi = v;
        });
      });
    });
    return lo <= hi ? [lo, hi] : null;
  }
  // Side by side, the plots of one row (the same plot of each run) may share one y scale.
  var rows = {};
  data.plots.forEach(function (p) {
    if (p.row != null) (rows[p.row] = rows[p.row] || []).push(p);
  });
  var sameY = document.getElementById("same-y");
  var height = 300;
  var charts = [];
  function draw(el) {
    var index = +el.getAttribute("data-plot"), p = data.plots[index];
    var shared = sameY && sameY.checked && p.row != null ? extent(rows[p.row]) : null;
    var own = extent([p]);
    var high = shared ? shared[1] : own ? own[1] : 0;
    // Large intensities in multiples of a power of ten, named in the axis label.
    var exponent = p.fromZero && high >= 1e4 ? Math.floor(Math.log10(high)) : 0;
    var label = p.y;
    if (exponent) {
      var power = "10" + String(exponent).split("").map(function (c) {
        return c === "-" ? "\u207b" : superscripts[+c];
      }).join("");
      label = p.yName + " (" + (p.yUnit ? p.yUnit + " " : "") + "\u00d7 " + power + ")";
    }
    var table = p.series.length === 1 ? [p.series[0].x, p.series[0].y]
        : uPlot.join(p.series.map(function (s) { return [s.x, s.y]; }));
    var series = [{ label: p.x, value: function (u, v) { return fmt(v); } }];
    var anySticks = false;
    p.series.forEach(function (s, k) {
      var colour = colours[(s.colour != null ? s.colour : k) % colours.length];
      var one = { label: s.label, stroke: colour, width: 1.2, spanGaps: true,
                  points: { show: false }, value: function (u, v) { return fmt(v); } };
      var dash = dashes[(s.dash || 0) % dashes.length];
      if (dash) one.dash = dash;
      if (s.sticks) one.paths = sticks;
      if (s.points) {
        one.paths = noLine;
        one.points = { show: true, size: 5, stroke: colour, fill: colour };
      }
      anySticks = anySticks || s.sticks;
      series.push(one);
    });
    var y;
    if (p.fromZero) {
      y = { range: function (u, lo, hi) {
        if (shared) hi = shared[1];
        return [0, hi > 0 ? hi * 1.05 : 1];
      } };
    } else {
      y = shared ? { range: function () {
        var span = shared[1] - shared[0] || Math.max(Math.abs(shared[1]), 1);
        return [shared[0] - span * 0.05, shared[1] + span * 0.05];
      } } : {};
    }
    // Sticks at the ends of the range would fall on the frame.
    var x = { time: false };
    if (anySticks) {
      x.range = function (u, lo, hi) {
        var pad = hi > lo ? (hi - lo) * 0.03 : 0.5;
        return [lo - pad, hi + pad];
      };
    }
    var opts = {
      title: p.title, width: Math.max(el.clientWidth, 300), height: height,
      scales: { x: x, y: y },
      axes: [{ label: p.x, values: tickLabels(1) },
             { label: label, size: axisSize, values: tickLabels(Math.pow(10, exponent)) }],
      series: series,
      legend: { markers: { dash: function (u, i) {
        var s = p.series[i - 1];
        return markerStyles[(s && s.dash || 0) % markerStyles.length];
      } } },
      cursor: { drag: { x: true, y: false } }
    };
    if (charts[index]) charts[index].destroy();
    el.textContent = "";
    var chart = new uPlot(opts, table, el);
    charts[index] = chart;
    return chart;
  }
  document.querySelectorAll(".plot[data-plot]").forEach(function (el) {
    draw(el);
    if (window.ResizeObserver) {
      new ResizeObserver(function () {
        var chart = charts[+el.getAttribute("data-plot")];
        var w = Math.max(el.clientWidth, 300);
        if (w !== chart.width) chart.setSize({ width: w, height: height });
      }).observe(el);
    }
  });
  if (sameY) {
    sameY.addEventListener("change", function () {
      document.querySelectorAll(".plot[data-plot]").forEach(function (el) {
        if (data.plots[+el.getAttribute("data-plot")].row != null) draw(el);
      });
    });
  }
  window.plraw = { charts: charts };
})();
