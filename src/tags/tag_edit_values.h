#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <optional>

#include <taglib/tstring.h>

// The values an edit writes, as each tag format wants them.
class TagEditValues {
public:
    // The new text of a field; nullopt clears it.
    static std::optional<TagLib::String> text(const QVariant& value);
    // A track or disc number written over `old` keeps old's total: "4" over
    // "3/12" gives "4/12".
    static TagLib::String keepingTotal(const TagLib::String& number, const TagLib::String& old);
    // The total of "3/12" (12); 0 when there is none.
    static int totalOf(const TagLib::String& old);
    // "image/png" or "image/jpeg" (the dialog takes no other kind), by content.
    static const char* mimeOf(const QByteArray& image);
    static bool isPng(const QByteArray& image);
};
