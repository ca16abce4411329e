/*
 * Builds the HTML of the run list and of a single run's page, and answers the requests for them.
 * The constructor puts the text together once from pageStart and pageEnd, which embed the style,
 * the script and, when it is found, uPlot, so a page asks for no further file. handle then picks a
 * page by path and fills in the run's name. No measured data is in the HTML: the embedded script
 * reads the name from the `main` element, fetches the JSON API and asks again at intervals, so a
 * page follows a run that still grows.
 */
#include "pages.h"

#include <string>

#include "common/chartlibrary.h"
#include "convert/text.h"

namespace plraw_serve {

namespace {

// The class names here are shared with kScript and with the HTML in Pages, so rename them in all
// places together. The plot grid makes as many columns of at least 520px as fit: with a 16px gap,
// 1100px holds two (2 * 520 + 16 = 1056), each stretched to 542px. `min-width: 0` lets a plot box
// become narrower than the drawing in it; without it the box would keep its width when the window
// shrinks, and the script's resize observer would see no change. `!important` on `.u-title` is
// needed because pageStart puts the library's style after this one.
const char* const kStyle = R"CSS(
body { font-family: system-ui, sans-serif; margin: 1.2em 2em; color: #222; background: #fff; }
h1 { font-size: 1.5em; margin: 0 0 .2em; }
h2 { font-size: 1.2em; margin: 1.4em 0 .5em; border-bottom: 1px solid #ccc; }
h3 { font-size: 1.05em; margin: 1em 0 .3em; }
a { color: #1f5fa8; }
p.made { color: #666; margin: 0 0 1em; font-size: .9em; }
p.notice { background: #fff4d6; border: 1px solid #e0b84a; padding: .6em .9em; }
p.error { background: #fde8e8; border: 1px solid #d88; padding: .6em .9em; }
p.hint { color: #666; font-size: .9em; }
.status { font-weight: 600; }
.status.growing { color: #2e8b57; }
.status.finished { color: #666; }
table { border-collapse: collapse; font-size: .9em; margin: .3em 0 1em; }
th, td { border: 1px solid #ddd; padding: .25em .6em; text-align: left; vertical-align: top; }
th { background: #f3f3f3; }
td.num { text-align: right; font-variant-numeric: tabular-nums; }
.plots { display: grid; gap: 1em; grid-template-columns: repeat(auto-fill, minmax(520px, 1fr)); }
.plot { min-height: 120px; min-width: 0; }
.plot.statistic { min-height: 0; }
.plot svg { max-width: 100%; height: auto; display: block; }
.plot svg .hit { cursor: crosshair; }
form.xic { margin: .5em 0; }
form.xic input { font: inherit; padding: .15em .3em; }
button { font: inherit; }
.u-title { font-size: 14px !important; }
)CSS";

// The pages' script: fetches the server's JSON API only, draws with uPlot when the page holds it
// and with its own SVG pictures otherwise. window.plraw keeps what was last drawn (the spectrum
// of the clicked scan, the XICs, each function's chromatograms) for scripts that drive the page.
const char* const kScript = R"JS(
(function () {
  "use strict";
  var colours = ["#1f5fa8", "#d1495b", "#2e8b57", "#e89005", "#7b4fa8", "#00798c", "#8c564b",
                 "#555555"];
  var state = window.plraw = { chromatograms: {}, spectrum: null, xic: null, looks: 0 };
  function el(tag, attrs, text) {
    var e = document.createElement(tag);
    if (attrs) Object.keys(attrs).forEach(function (k) { e.setAttribute(k, attrs[k]); });
    if (text != null) e.textContent = text;
    return e;
  }
  function fmt(v) {
    if (v == null || !isFinite(v)) return "\u2013";
    var a = Math.abs(v);
    if (a !== 0 && (a >= 1e7 || a < 1e-3)) return v.toExponential(4);
    return String(+v.toPrecision(7));
  }
  function tick(v) { return String(+v.toPrecision(4)); }
  function get(url) {
    return fetch(url, { cache: "no-store" }).then(function (r) {
      return r.json().then(function (body) {
        if (!r.ok) throw new Error(body.message || r.statusText);
        return body;
      });
    });
  }
  function showError(where, e) {
    var p = el("p", { "class": "error" }, String(e.message || e));
    where.textContent = "";
    where.appendChild(p);
  }

  // ---- plots: uPlot, or an SVG picture of our own ------------------------------------------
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
  // p: {title, x, y, series: [{label, x, y, sticks}], onPick(index)}. Returns {update(p)}.
  function Plot(box, p) {
    this.box = box;
    this.draw(p);
  }
  Plot.prototype.draw = function (p) {
    this.p = p;
    var box = this.box;
    if (window.uPlot) {
      var table = p.series.length === 1 ? [p.series[0].x, p.series[0].y]
          : uPlot.join(p.series.map(function (s) { return [s.x, s.y]; }));
      if (this.u && this.u.series.length === p.series.length + 1) {
        this.u.setData(table);
        return;
      }
      var series = [{ label: p.x, value: function (u, v) { return fmt(v); } }];
      p.series.forEach(function (s, k) {
        series.push({ label: s.label, stroke: colours[k % colours.length], width: 1.2,
                      spanGaps: true, points: { show: false },
                      paths: s.sticks ? sticks : undefined,
                      value: function (u, v) { return fmt(v); } });
      });
      var opts = {
        title: p.title, width: Math.max(box.clientWidth, 300), height: 280,
        scales: { x: { time: false },
                  y: { range: function (u, lo, hi) { return [0, hi > 0 ? hi * 1.05 : 1]; } } },
        axes: [{ label: p.x }, { label: p.y, size: 72,
                                 values: function (u, vals) { return vals.map(fmt); } }],
        series: series,
        cursor: { drag: { x: true, y: false } }
      };
      if (this.u) this.u.destroy();
      box.textContent = "";
      var u = this.u = new uPlot(opts, table, box);
      var self = this;
      u.over.addEventListener("click", function () {
        if (self.p.onPick && u.cursor.idx != null) self.p.onPick(u.cursor.idx);
      });
      if (window.ResizeObserver) {
        new ResizeObserver(function () {
          var w = Math.max(box.clientWidth, 300);
          if (w !== u.width) u.setSize({ width: w, height: 280 });
        }).observe(box);
      }
      return;
    }
    this.svg(p);
  };
  Plot.prototype.svg = function (p) {
    var W = 640, H = 300, L = 70, R = 12, T = 26, B = 40, NS = "http://www.w3.org/2000/svg";
    var x0 = Infinity, x1 = -Infinity, y1 = 0;
    p.series.forEach(function (s) {
      s.x.forEach(function (v, i) {
        if (v == null || s.y[i] == null) return;
        x0 = Math.min(x0, v); x1 = Math.max(x1, v); y1 = Math.max(y1, s.y[i]);
      });
    });
    if (!(x0 <= x1)) { x0 = 0; x1 = 1; }
    if (x0 === x1) { x0 -= 0.5; x1 += 0.5; }
    if (!(y1 > 0)) y1 = 1;
    y1 *= 1.05;
    function sx(v) { return L + (v - x0) / (x1 - x0) * (W - L - R); }
    function sy(v) { return H - B - v / y1 * (H - T - B); }
    function node(tag, attrs, text) {
      var e = document.createElementNS(NS, tag);
      Object.keys(attrs).forEach(function (k) { e.setAttribute(k, attrs[k]); });
      if (text != null) e.textContent = text;
      return e;
    }
    var svg = node("svg", { viewBox: "0 0 " + W + " " + H, width: W, height: H });
    svg.appendChild(node("text", { x: W / 2, y: 16, "text-anchor": "middle",
                                   "font-size": 13 }, p.title));
    svg.appendChild(node("rect", { x: L, y: T, width: W - L - R, height: H - T - B,
                                   fill: "none", stroke: "#888" }));
    for (var k = 0; k <= 4; k++) {
      var xv = x0 + (x1 - x0) * k / 4, yv = y1 * k / 4;
      svg.appendChild(node("text", { x: sx(xv), y: H - B + 14, "text-anchor": "middle",
                                     "font-size": 10 }, tick(xv)));
      svg.appendChild(node("text", { x: L - 4, y: sy(yv) + 3, "text-anchor": "end",
                                     "font-size": 10 }, tick(yv)));
    }
    svg.appendChild(node("text", { x: W / 2, y: H - 6, "text-anchor": "middle",
                                   "font-size": 11 }, p.x));
    svg.appendChild(node("text", { x: 12, y: H / 2, "font-size": 11,
                                   transform: "rotate(-90 12 " + H / 2 + ")",
                                   "text-anchor": "middle" }, p.y));
    p.series.forEach(function (s, k) {
      var d = "";
      s.x.forEach(function (v, i) {
        if (v == null || s.y[i] == null) return;
        d += s.sticks ? "M" + sx(v).toFixed(1) + " " + sy(0).toFixed(1) + "V" +
                        sy(s.y[i]).toFixed(1)
                      : (d ? "L" : "M") + sx(v).toFixed(1) + " " + sy(s.y[i]).toFixed(1);
      });
      svg.appendChild(node("path", { d: d, fill: "none", stroke: colours[k % colours.length],
                                     "stroke-width": 1.2 }));
    });
    var hit = node("rect", { x: L, y: T, width: W - L - R, height: H - T - B,
                             fill: "transparent", "class": "hit" });
    var self = this;
    hit.addEventListener("click", function (ev) {
      if (!self.p.onPick || !self.p.series.length) return;
      var r = svg.getBoundingClientRect(), xs = self.p.series[0].x;
      var v = x0 + ((ev.clientX - r.left) * W / r.width - L) / (W - L - R) * (x1 - x0);
      var best = -1, dist = Infinity;
      xs.forEach(function (x, i) {
        if (x != null && Math.abs(x - v) < dist) { dist = Math.abs(x - v); best = i; }
      });
      if (best >= 0) self.p.onPick(best);
    });
    svg.appendChild(hit);
    this.box.textContent = "";
    this.box.appendChild(svg);
  };

  // ---- the list of runs --------------------------------------------------------------------
  function listPage(root) {
    function show(runs) {
      var t = el("table");
      var head = el("tr");
      ["Run", "Functions", "Scans", "Time range (min)", "Acquisition"].forEach(function (h) {
        head.appendChild(el("th", null, h));
      });
      t.appendChild(head);
      runs.forEach(function (r) {
        var tr = el("tr", { "class": "run" });
        var name = el("td"), a = el("a", { href: "runs/" + encodeURIComponent(r.name) }, r.name);
        name.appendChild(a);
        tr.appendChild(name);
        if (r.error) {
          var e = el("td", { colspan: 4 }, r.error);
          tr.appendChild(e);
        } else {
          tr.appendChild(el("td", { "class": "num" }, String(r.functions)));
          tr.appendChild(el("td", { "class": "num" }, String(r.scans)));
          tr.appendChild(el("td", { "class": "num" },
                            r.start_time == null ? "\u2013"
                                : fmt(r.start_time) + " \u2013 " + fmt(r.end_time)));
          tr.appendChild(el("td", { "class": "status " + (r.growing ? "growing" : "finished") },
                            r.growing ? "growing" : "finished"));
        }
        t.appendChild(tr);
      });
      root.textContent = "";
      root.appendChild(runs.length ? t : el("p", null, "No runs."));
    }
    function look() {
      get("api/runs").then(function (runs) { state.runs = runs; state.looks++; show(runs); })
        .catch(function (e) { showError(root, e); });
    }
    look();
    setInterval(look, 5000);
  }

  // ---- one run -----------------------------------------------------------------------------
  function runPage(root, name) {
    var api = "../api/runs/" + encodeURIComponent(name);
    var status = document.getElementById("status");
    var functions = [];
    var spectrumBox = el("div", { "class": "plot", id: "spectrum" });
    var spectrumPlot = null;
    var xicBox = el("div", { "class": "plot", id: "xic" });
    var xicPlot = null;

    function showSpectrum(fn, scan) {
      get(api + "/spectrum?function=" + fn + "&scan=" + scan).then(function (s) {
        state.spectrum = s;
        var title = name + " function " + fn + " scan " + scan + " at " + fmt(s.retention_time) +
                    " min" + (s.precursor != null ? ", precursor m/z " + fmt(s.precursor) : "");
        var f = functions[fn - 1];
        var p = { title: title, x: f.absorption ? "wavelength (nm)" : "m/z",
                  y: f.absorption ? "absorbance" : "intensity",
                  series: [{ label: "intensity", x: s.mz, y: s.intensity,
                             sticks: !s.continuum || f.mrm }] };
        spectrumBox.dataset.function = fn;
        spectrumBox.dataset.scan = scan;
        if (spectrumPlot) spectrumPlot.draw(p); else spectrumPlot = new Plot(spectrumBox, p);
      }).catch(function (e) { showError(spectrumBox, e); });
    }

    function chromatogram(f, kind, box) {
      var c = state.chromatograms[f.function + ":" + kind] = { times: [], values: [] };
      function plot() {
        return { title: (kind === "tic" ? "TIC" : "BPI") + " of function " + f.function +
                        " (" + (f.type || "unknown type") + ")",
                 x: "time (min)", y: "intensity",
                 series: [{ label: kind.toUpperCase(), x: c.times, y: c.values }],
                 onPick: function (i) { showSpectrum(f.function, i + 1); } };
      }
      c.load = function () {
        return get(api + "/chromatogram?function=" + f.function + "&kind=" + kind + "&from=" +
                   (c.times.length + 1)).then(function (r) {
          if (!r.times.length && c.plot) return;
          c.times = c.times.concat(r.times);
          c.values = c.values.concat(r.values);
          if (c.plot) c.plot.draw(plot()); else c.plot = new Plot(box, plot());
        });
      };
      return c;
    }

    function mrm(f, box) {
      return get(api + "/mrm?function=" + f.function).then(function (r) {
        state.mrm = r;
        if (box.plot) box.plot.draw(mrmPlot(f, r)); else box.plot = new Plot(box, mrmPlot(f, r));
      });
    }
    function mrmPlot(f, r) {
        return { title: "MRM transitions of function " + f.function, x: "time (min)",
                        y: "intensity",
                        series: r.transitions.map(function (t) {
                          return { label: fmt(t.set_mass) + " > " + fmt(t.daughter_mass),
                                   x: r.times, y: t.values };
                        }) };
    }

    function statistics(f, section) {
      get(api + "/stats?function=" + f.function).then(function (r) {
        var varying = r.statistics.filter(function (s) { return s.varies && s.type !== "string"; });
        if (!varying.length) return;
        var p = el("p", null, "Statistics that vary: ");
        var box = el("div", { "class": "plot statistic" });
        varying.forEach(function (s) {
          var b = el("button", { type: "button" }, s.name);
          b.addEventListener("click", function () {
            get(api + "/stats?function=" + f.function + "&name=" + encodeURIComponent(s.name))
              .then(function (v) {
                new Plot(box, { title: s.name + " of function " + f.function, x: "time (min)",
                                y: s.name, series: [{ label: s.name, x: v.times, y: v.values }] });
              }).catch(function (e) { showError(box, e); });
          });
          p.appendChild(b);
          p.appendChild(document.createTextNode(" "));
        });
        section.appendChild(p);
        section.appendChild(box);
      });
    }

    function xicForm() {
      var form = el("form", { "class": "xic", id: "xic-form" });
      form.appendChild(document.createTextNode("XIC of m/z "));
      var masses = el("input", { name: "mz", size: 24, placeholder: "556.28, 300.1" });
      var tol = el("input", { name: "tolerance", size: 6, value: "1" });
      var fn = el("select", { name: "function" });
      functions.forEach(function (f) {
        if (f.scans && !f.absorption) {
          fn.appendChild(el("option", { value: f.function }, "function " + f.function));
        }
      });
      form.appendChild(masses);
      form.appendChild(document.createTextNode(" width "));
      form.appendChild(tol);
      form.appendChild(document.createTextNode(" in "));
      form.appendChild(fn);
      form.appendChild(document.createTextNode(" "));
      form.appendChild(el("button", { type: "submit" }, "Draw"));
      form.addEventListener("submit", function (ev) {
        ev.preventDefault();
        var list = masses.value.split(/[\s,]+/).filter(Boolean).join(",");
        get(api + "/xic?function=" + fn.value + "&mz=" + encodeURIComponent(list) +
            "&tolerance=" + encodeURIComponent(tol.value.trim())).then(function (r) {
          state.xic = r;
          var p = { title: "XIC of function " + r.function + ", width " + fmt(r.tolerance),
                    x: "time (min)", y: "intensity",
                    series: r.traces.map(function (t) {
                      return { label: "m/z " + fmt(t.mz), x: r.times, y: t.values };
                    }),
                    onPick: function (i) { showSpectrum(r.function, i + 1); } };
          xicPlot = new Plot(xicBox, p);
        }).catch(function (e) { showError(xicBox, e); });
      });
      return form;
    }

    function showStatus(run) {
      status.textContent = run.growing ? "growing: scans are added as they are acquired"
                                       : "finished: no longer growing";
      status.className = "status " + (run.growing ? "growing" : "finished");
      document.getElementById("counts").textContent = run.scans + " scans in " +
          run.function_count + " functions";
    }

    get(api).then(function (run) {
      functions = run.functions;
      state.run = run;
      showStatus(run);
      var header = el("table");
      Object.keys(run.header).forEach(function (k) {
        var tr = el("tr");
        tr.appendChild(el("th", null, k));
        tr.appendChild(el("td", null, run.header[k]));
        header.appendChild(tr);
      });
      root.appendChild(header);
      root.appendChild(el("p", { "class": "hint" },
          "Click a point of a chromatogram to see that scan's spectrum below" +
          (window.uPlot ? "; drag across a plot to zoom in, double-click to zoom out." : ".")));
      var loads = [], headings = [], mrms = [];
      function heading(f) {
        return "Function " + f.function + ": " + (f.type || "unknown type") +
               (f.ion_mode ? ", " + f.ion_mode : "") + ", " + f.scans + " scans";
      }
      functions.forEach(function (f) {
        var section = el("section", { "class": "function", "data-function": f.function });
        headings.push(section.appendChild(el("h2", null, heading(f))));
        var plots = el("div", { "class": "plots" });
        ["tic", "bpi"].forEach(function (kind) {
          var box = el("div", { "class": "plot", "data-kind": kind });
          plots.appendChild(box);
          loads.push(chromatogram(f, kind, box));
        });
        mrms.push(null);
        if (f.mrm) {
          var box = el("div", { "class": "plot", "data-kind": "mrm" });
          plots.appendChild(box);
          mrms[mrms.length - 1] = function () {
            if (f.scans) mrm(f, box).catch(function (e) { showError(box, e); });
          };
          mrms[mrms.length - 1]();
        }
        section.appendChild(plots);
        statistics(f, section);
        root.appendChild(section);
      });
      var spectrumSection = el("section", { id: "spectrum-section" });
      spectrumSection.appendChild(el("h2", null, "Spectrum"));
      spectrumBox.appendChild(el("p", { "class": "hint" }, "No scan chosen yet."));
      spectrumSection.appendChild(spectrumBox);
      root.appendChild(spectrumSection);
      var xic = el("section");
      xic.appendChild(el("h2", null, "Mass chromatograms"));
      xic.appendChild(xicForm());
      xic.appendChild(xicBox);
      root.appendChild(xic);
      Promise.all(loads.map(function (c) { return c.load(); })).then(function () {
        state.ready = true;
        state.readyAt = performance.now();  // since the navigation began
      }).catch(function (e) { showError(root, e); });
      // Live: the run's counts every two seconds; new scans are fetched and added to the plots.
      var scans = functions.map(function (f) { return f.scans; });
      setInterval(function () {
        get(api).then(function (now) {
          state.looks++;
          showStatus(now);
          now.functions.forEach(function (f, i) {
            if (i < scans.length && f.scans !== scans[i]) {
              scans[i] = f.scans;
              functions[i].scans = f.scans;
              headings[i].textContent = heading(f);
              loads.forEach(function (c, k) { if ((k >> 1) === i) c.load(); });
              if (mrms[i]) mrms[i]();
            }
          });
        }).catch(function () {});
      }, 2000);
    }).catch(function (e) { showError(root, e); });
  }

  var main = document.getElementById("main");
  if (main.dataset.run != null) runPage(main, main.dataset.run); else listPage(main);
})();
)JS";

// Opens a document up to and including the body tag; the caller appends the content and closes it
// with pageEnd. Give both functions the same `library`, so that uPlot's style and script are
// either both in the page or both left out. `title` is plain text and is escaped here, so do not
// pass it already escaped.
std::string pageStart(const std::string& title, const plraw_tool::ChartLibrary& library) {
    std::string h = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
    h += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
    // A policy given in a meta element governs only what follows it, so it has to stay above the
    // style and script elements. The text goes unescaped into a double-quoted attribute: it may
    // hold single quotes, as in 'self', but no double quote. It must also permit inline styles,
    // inline scripts and fetches from the page's own server, because the pages are made of nothing
    // else.
    h += "<meta http-equiv=\"Content-Security-Policy\" content=\"";
    h += kPageSecurityPolicy;
    h += "\">\n<title>";
    // Escaping keeps a title with `<` or `&` from being read as markup. The run page sends a
    // one-byte placeholder through here, and that byte has to come out unchanged for Pages::handle
    // to find it again.
    plraw_convert::appendXmlEscaped(h, title);
    h += "</title>\n<style>";
    // Inserted as it stands, without forElement, so kStyle must not contain a closing style tag:
    // the HTML parser ends the element at the first one, even inside a CSS comment or string.
    h += kStyle;
    h += "</style>\n";
    if (library.found()) {
        // The library's text comes from outside this program's source, so it goes through
        // forElement, which is told the element the text will stand in. Coming after kStyle, these
        // rules win over ours wherever both have equal specificity and ours lacks `!important`.
        h += "<style>\n" + plraw_tool::forElement(library.style, "style") + "\n</style>\n";
    }
    h += "</head>\n<body>\n";
    return h;
}

// Closes a document begun by pageStart and adds the scripts. It has to come after the page's own
// content: the scripts run as soon as the parser reaches them, and kScript looks up `main`, and on
// a run page `status`, straight away. Placed earlier, those lookups would give null and the script
// would stop with an error.
std::string pageEnd(const plraw_tool::ChartLibrary& library) {
    std::string h;
    if (library.found()) {
        // The licence text stands in a JavaScript comment in the same element as the library, so
        // each page that carries the code carries its terms too.
        h += "<script>\n/*! uPlot, embedded under its licence:\n";
        std::string licence = library.licence;
        for (size_t at = 0; (at = licence.find("*/", at)) != std::string::npos;)
            licence.replace(at, 2, "* /");
        h += plraw_tool::forElement(licence, "script");
        h += "\n*/\n";
        h += plraw_tool::forElement(library.script, "script");
        h += "\n</script>\n";
    } else {
        // Without the library `window.uPlot` stays undefined, and the page's script draws each
        // plot as SVG instead, so the page still works. Those pictures have a 640 by 300 view box
        // with a frame 558 wide starting at 70: on an axis from 0 to 10 minutes, 5 minutes lies at
        // 70 + 0.5 * 558 = 349. The notice stands below the page's content, as pageEnd is appended
        // after it.
        h += "<p class=\"notice\" id=\"static-notice\">The charting library (uPlot) is not "
             "installed, so the plots are simple pictures, without zoom or hover values. "
             "<code>bash scripts/deps.sh</code> fetches it (with npm); then start the server "
             "again.</p>\n";
    }
    // Kept after the library's element, so that `window.uPlot` is already defined when the script
    // tests for it and draws its first plot.
    h += "<script>";
    h += kScript;
    h += "</script>\n</body>\n</html>\n";
    return h;
}

}  // namespace

// Does all the slow work once: the library is looked for and every fixed part of the pages is
// built here, so that handle has only strings to copy and join.
Pages::Pages(RunCatalog& catalog) : m_catalog(catalog) {
    // Needed only while the constructor runs, since its texts are copied into the page strings. A
    // library installed later is therefore not picked up until a new Pages is made, which is why
    // the notice in pageEnd asks for a restart.
    const plraw_tool::ChartLibrary library = plraw_tool::findChartLibrary();
    m_listPage = pageStart("plraw serve", library);
    // PLRAW_VERSION is joined to its neighbours by the preprocessor's rules for adjacent literals,
    // so it has to be a string literal, not a number. The `main` element carries no `data-run`
    // attribute here, and it is this absence that makes the script show the list.
    m_listPage +=
        "<h1>Runs</h1>\n<p class=\"made\">Served by plraw " PLRAW_VERSION
        ". The list follows the runs as they are acquired.</p>\n<div id=\"main\"></div>\n";
    m_listPage += pageEnd(library);
    // The run page is kept in two halves, because the name is needed both in the title and in the
    // body. The control character marks the title's place; it was chosen as a byte that neither
    // the policy text ahead of it nor a valid run name should hold.
    m_runStart = pageStart("\x01", library);
    m_runEnd = pageEnd(library);
}

// Returns true when the path belongs to the pages, with `reply` holding either the page or an
// error, and false with `reply` untouched when it does not, so that the caller can answer it some
// other way. Errors are the JSON replies of errorReply, not HTML. Exceptions other than HttpError
// pass through to the caller.
bool Pages::handle(const std::string& path, const Params& params, Reply& reply) {
    if (path == "/") {
        if (!params.empty()) {
            reply = errorReply(400, "the page takes no parameters");
            return true;
        }
        // The stored page is copied, not moved, because the next request needs it again.
        reply = Reply{200, "text/html; charset=utf-8", m_listPage};
        return true;
    }
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // `/runs` without the final slash does not match and is left to the caller.
    if (path.rfind("/runs/", 0) != 0) return false;
    // The prefix is 6 characters long, so `/runs/a.raw` gives `a.raw`. Everything after the prefix
    // is taken as the name, further slashes included.
    const std::string name = path.substr(6);
    // The name has to be checked before it is used in any way: both the catalog lookup and the
    // unescaped insertion into the HTML below depend on it. A parameter makes the address an
    // unknown page here and gives 404, whereas the list answers 400.
    if (!validRunName(name) || !params.empty()) {
        reply = errorReply(404, "no such page");
        return true;
    }
    try {
        // Called only for its exception; the run itself is not used, as the script fetches the
        // run's data through the API.
        m_catalog.open(name);  // a page only for a run the catalog holds
    } catch (const HttpError& e) {
        // The catalog's own status and message are passed on, so an unknown run and one that
        // cannot be read stay distinguishable.
        reply = errorReply(e.status, e.message);
        return true;
    }
    // The name has only letters, digits and "._+-": nothing to escape in text or attribute.
    std::string page = m_runStart;
    // The first match is the title's slot, since only the fixed head and the policy come before
    // it. The slot must exist: with npos the replace below would throw std::out_of_range. `page`
    // is a copy, so m_runStart keeps its slot for the next request.
    const size_t slot = page.find('\x01');
    // Turns the placeholder title into, for example, `plraw serve: a.raw`. This happens after
    // pageStart has done its escaping, so nothing escapes the name any more.
    page.replace(slot, 1, "plraw serve: " + name);
    // The link is relative: from `/runs/a.raw` the browser resolves `../` to `/`, the list. The
    // script's `../api/runs/` relies on the same depth, so a run page must stay exactly one level
    // below the root.
    page += "<h1>" + name + "</h1>\n<p class=\"made\"><a href=\"../\">All runs</a> &middot; ";
    // Both spans start empty and are filled by the script at its first answer and at each later
    // look. It sets them without testing that they exist, so the ids have to stay.
    page += "<span id=\"counts\"></span> &middot; <span id=\"status\" class=\"status\"></span>";
    // The presence of `data-run` switches the script from the list to the run page, and its value
    // is the name used in every API request.
    page += "</p>\n<div id=\"main\" data-run=\"" + name + "\"></div>\n";
    page += m_runEnd;
    // `page` was built for this request alone, so it can be moved into the reply without another
    // copy of the embedded scripts.
    reply = Reply{200, "text/html; charset=utf-8", std::move(page)};
    return true;
}

}  // namespace plraw_serve
