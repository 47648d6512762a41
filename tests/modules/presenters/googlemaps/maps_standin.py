#!/usr/bin/env python3
"""Loopback stand-in for the map script and the roads service of the Google
Maps presenter's page. Serves on 127.0.0.1 (a free port, printed as
"PORT <n>"), writes every request as "REQ <path>" to stdout.

/maps.js?key=..&callback=..  the few google.maps classes the page uses; each
                             call is appended to window.kyStandIn.calls
/baidu.js?ak=..&callback=..  the few BMap classes the Baidu page uses, calls
                             recorded the same way
  &delay=<ms>                both scripts: the callback runs that much later
                             (as a map script that loads more on its own)
/v1/snapToRoads?path=..      one snapped point per point asked, latitude
                             moved by +0.001
"""
import http.server
import json
import sys
import urllib.parse

SCRIPT = r"""
window.kyStandIn = { calls: [] };
(function () {
  function rec(text) { window.kyStandIn.calls.push(text); }
  function LatLng(lat, lng) { this._lat = lat; this._lng = lng; }
  LatLng.prototype.lat = function () { return this._lat; };
  LatLng.prototype.lng = function () { return this._lng; };
  function Map(element, options) { rec("Map(" + options.zoom + ")"); }
  Map.prototype.panTo = function (p) { rec("panTo(" + p.lat() + "," + p.lng() + ")"); };
  Map.prototype.setZoom = function (z) { rec("setZoom(" + z + ")"); };
  function Marker(options) { rec("Marker(" + options.title + "," + options.position.lat() + "," +
                                 options.position.lng() + ")"); }
  Marker.prototype.setPosition = function (p) { rec("Marker.setPosition(" + p.lat() + "," + p.lng() + ")"); };
  function Polyline(options) { rec("Polyline(" + options.strokeColor + ")"); }
  Polyline.prototype.setPath = function (path) { rec("Polyline.setPath(" + path.length + ")"); };
  Polyline.prototype.setMap = function (m) { rec("Polyline.setMap(" + (m ? "map" : "null") + ")"); };
  window.google = { maps: { LatLng: LatLng, Map: Map, Marker: Marker, Polyline: Polyline } };
})();
"""

BAIDU_SCRIPT = r"""
window.kyStandIn = { calls: [] };
(function () {
  function rec(text) { window.kyStandIn.calls.push(text); }
  // BMap takes longitude first.
  function Point(lng, lat) { this.lng = lng; this.lat = lat; rec("Point(" + lng + "," + lat + ")"); }
  function Map(element) { rec("Map"); }
  Map.prototype.centerAndZoom = function (p, z) { rec("centerAndZoom(" + p.lng + "," + p.lat + "," + z + ")"); };
  Map.prototype.panTo = function (p) { rec("panTo(" + p.lng + "," + p.lat + ")"); };
  Map.prototype.addOverlay = function (o) { rec("addOverlay"); };
  function Marker(p) { rec("Marker(" + p.lng + "," + p.lat + ")"); }
  Marker.prototype.setPosition = function (p) { rec("Marker.setPosition(" + p.lng + "," + p.lat + ")"); };
  function Polyline(points, options) { rec("Polyline(" + points.length + ")"); }
  Polyline.prototype.setPath = function (points) { rec("Polyline.setPath(" + points.length + ")"); };
  window.BMap = { Point: Point, Map: Map, Marker: Marker, Polyline: Polyline };
})();
"""


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def reply(self, body, content_type):
        data = body.encode()
        self.send_response(200)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        self.send_header("Access-Control-Allow-Origin", "*")
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        print("REQ " + self.path, flush=True)
        url = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(url.query)
        if url.path in ("/maps.js", "/baidu.js"):
            callback = query.get("callback", [""])[0]
            delay = min(int(query.get("delay", ["0"])[0]), 10000)
            call = ""
            if callback and delay > 0:
                call = "setTimeout(function () { window['%s'](); }, %d);\n" % (callback, delay)
            elif callback:
                call = "window['%s']();\n" % callback
            self.reply((SCRIPT if url.path == "/maps.js" else BAIDU_SCRIPT) + call, "text/javascript")
        elif url.path == "/v1/snapToRoads":
            points = []
            for item in query.get("path", [""])[0].split("|"):
                lat, lng = (float(v) for v in item.split(","))
                points.append({"location": {"latitude": lat + 0.001, "longitude": lng}})
            self.reply(json.dumps({"snappedPoints": points}), "application/json")
        else:
            self.send_error(404)


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
print("PORT %d" % server.server_address[1], flush=True)
try:
    server.serve_forever()
except KeyboardInterrupt:
    pass
