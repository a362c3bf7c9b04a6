#pragma once

#include <QString>

#include <optional>

// Finds the key-detection tool: in the "keyfinder" folder beside the running
// executable, beside it, then in the development tree's platform folder; no
// answer when none exists, and key analysis then yields no keys. Looked up once
// and cached.
class KeyFinderLocator {
public:
    static std::optional<QString> resolve();

    // The same search below `folder`, uncached.
    static std::optional<QString> resolveIn(const QString& folder);
};
