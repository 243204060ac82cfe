// Boost.JSON in header-only mode: its compiled parts live in this one file.
#include <boost/json/src.hpp>
