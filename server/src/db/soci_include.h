// SOCI as Debian ships it announces Boost support, which only adds optional
// template helpers; the server binds plain values, so Boost is not needed.
#pragma once
#include <soci/soci-config.h>
#undef SOCI_HAVE_BOOST
#undef SOCI_HAVE_BOOST_DATE_TIME
#include <soci/soci.h>
#include <soci/sqlite3/soci-sqlite3.h>
