// Anchor of the shared precompiled header of the libraries and plug-ins.
