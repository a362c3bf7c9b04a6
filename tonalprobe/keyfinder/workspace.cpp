/*
 * Gives each workspace its own chromagram and defines the destructor where FftAdapter is a
 * complete type.
 */
#include "workspace.h"

#include "fft_adapter.h"

namespace KeyFinder {

Workspace::Workspace() : _chromagram(std::make_unique<Chromagram>()) {
    chromagram = _chromagram.get();
}

Workspace::~Workspace() = default;

} // namespace KeyFinder
