(function () {
  "use strict";
  var data = JSON.parse(document.getElementById("plraw-data").textContent);
  var colours = ["#1f5fa8", "#d1495b", "#2e8b57", "#e89005", "#7b4fa8", "#00798c", "#8c564b",
                 "#555555"];
  function fmt(v) {
    if (v == null || !isFinite(v)) return "\u2013";
    var a = Math.abs(v);
    if (a !== 0 && (a >= 1e7 || a < 1e-3)) return v.toExponential(4);
    return String(+v.toPrecision(7));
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
  var height = 300;
  document.querySelectorAll(".plot[data-plot]").forEach(function (el) {
    var p = data.plots[+el.getAttribute("data-plot")];
    var table = p.series.length === 1 ? [p.series[0].x, p.series[0].y]
        : uPlot.join(p.series.map(function (s) { return [s.x, s.y]; }));
    var series = [{ label: p.x, value: function (u, v) { return fmt(v); } }];
    p.series.forEach(function (s, k) {
      series.push({ label: s.label, stroke: colours[k % colours.length], width: 1.2,
                    spanGaps: true, points: { show: false }, paths: s.sticks ? sticks : undefined,
                    value: function (u, v) { return fmt(v); } });
    });
    var y = p.fromZero ? { range: function (u, lo, hi) { return [0, hi > 0 ? hi * 1.05 : 1]; } }
        : {};
    var opts = {
      title: p.title, width: Math.max(el.clientWidth, 300), height: height,
      scales: { x: { time: false }, y: y },
      axes: [{ label: p.x }, { label: p.y, size: 72,
                               values: function (u, vals) { return vals.map(fmt); } }],
      series: series,
      cursor: { drag: { x: true, y: false } }
    };
    el.textContent = "";
    var plot = new uPlot(opts, table, el);
    if (window.ResizeObserver) {
      new ResizeObserver(function () {
        var w = Math.max(el.clientWidth, 300);
        if (w !== plot.width) plot.setSize({ width: w, height: height });
      }).observe(el);
    }
  });
})();
