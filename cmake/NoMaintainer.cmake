# Read by cpack when QUENLARK_MAINTAINER is empty: a package needs its maintainer.
message(FATAL_ERROR "The packages need a maintainer: configure with -DQUENLARK_MAINTAINER=\"Name <address>\" "
                    "(make deb MAINTAINER=\"Name <address>\").")
