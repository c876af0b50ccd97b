// The file the modules' precompiled header is built with (see vel_precompiled_headers).
