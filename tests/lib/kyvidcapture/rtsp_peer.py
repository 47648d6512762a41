#!/usr/bin/python3
# An RTSP camera on 127.0.0.1 for the capture tests: one stream at /test
# behind Basic authentication. Prints "PORT <n>" once it listens, then
# "Transport: <header>" for each SETUP it receives, so the test sees whether
# the client asked for TCP (interleaved) or UDP.
#
# Without H264FILE the stream is a live 160x120 25 fps test pattern (H.264
# when an encoder is installed, otherwise JPEG). With it, the stream is the
# H.264 video of that MP4 file as it is, sent at its own frame rate (the
# server's sinks keep to the clock) and ending with the file; H.264 the way
# network cameras send it, without a GStreamer encoder.
#
# Usage: rtsp_peer.py USER PASSWORD [H264FILE]
import sys

import gi

gi.require_version("Gst", "1.0")
gi.require_version("GstRtsp", "1.0")
gi.require_version("GstRtspServer", "1.0")
from gi.repository import GLib, Gst, GstRtsp, GstRtspServer  # noqa: E402


def encoder():
    # H.264 when an encoder is installed, otherwise JPEG (plugins-good).
    if Gst.ElementFactory.find("x264enc"):
        return "x264enc tune=zerolatency speed-preset=ultrafast key-int-max=5 ! rtph264pay name=pay0 pt=96"
    return "jpegenc ! rtpjpegpay name=pay0 pt=26"


def launch(h264file):
    if h264file is None:
        return (
            "( videotestsrc is-live=true ! video/x-raw,width=160,height=120,framerate=25/1,format=I420 ! "
            + encoder()
            + " )"
        )
    # qtdemux gives AVC access units, which rtph264pay takes as they are;
    # SPS and PPS go with every key frame, as cameras send them.
    location = h264file.replace("\\", "\\\\").replace('"', '\\"')
    return '( filesrc location="%s" ! qtdemux ! rtph264pay name=pay0 pt=96 config-interval=-1 )' % location


def main():
    if len(sys.argv) not in (3, 4):
        print("usage: rtsp_peer.py USER PASSWORD [H264FILE]", file=sys.stderr)
        return 2
    user, password = sys.argv[1], sys.argv[2]
    h264file = sys.argv[3] if len(sys.argv) == 4 else None
    Gst.init(None)

    server = GstRtspServer.RTSPServer()
    server.set_address("127.0.0.1")
    server.set_service("0")

    auth = GstRtspServer.RTSPAuth()
    token = GstRtspServer.RTSPToken()
    token.set_string(GstRtspServer.RTSP_TOKEN_MEDIA_FACTORY_ROLE, "viewer")
    auth.add_basic(GstRtspServer.RTSPAuth.make_basic(user, password), token)
    server.set_auth(auth)

    factory = GstRtspServer.RTSPMediaFactory()
    factory.set_launch(launch(h264file))
    factory.set_shared(True)
    role = Gst.Structure.from_string(
        "viewer, media.factory.access=(boolean)true, media.factory.construct=(boolean)true"
    )[0]
    factory.add_role_from_structure(role)
    server.get_mount_points().add_factory("/test", factory)

    def on_setup(client, context):
        ok, value = context.request.get_header(GstRtsp.RTSPHeaderField.TRANSPORT, 0)
        if ok == GstRtsp.RTSPResult.OK:
            print("Transport: " + value, flush=True)

    def on_client(srv, client):
        client.connect("setup-request", on_setup)

    server.connect("client-connected", on_client)
    if server.attach(None) == 0:
        print("cannot listen", file=sys.stderr)
        return 1
    print("PORT %d" % server.get_bound_port(), flush=True)
    GLib.MainLoop().run()
    return 0


if __name__ == "__main__":
    sys.exit(main())
