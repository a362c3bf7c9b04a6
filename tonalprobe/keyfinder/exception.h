#pragma once

#include <stdexcept>

namespace KeyFinder {

// Raised for misuse of the library (bad audio parameters, out-of-range sample
// indices, vectors of the wrong length).
class Exception : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace KeyFinder
