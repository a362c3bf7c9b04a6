/*
 * Turns dialog values into tag texts, keeps a number's stored total, and tells PNG from other
 * images by their first four bytes.
 */
#include "tags/tag_edit_values.h"

std::optional<TagLib::String> TagEditValues::text(const QVariant& value) {
    if (value.isNull())
        return std::nullopt;
    const QString s = value.toString();
    // An empty text clears the field, as a null value does.
    if (s.isEmpty())
        return std::nullopt;
    return TagLib::String(s.toStdString(), TagLib::String::UTF8);
}

TagLib::String TagEditValues::keepingTotal(const TagLib::String& number, const TagLib::String& old) {
    const int slash = old.find("/");
    if (slash < 0 || number.find("/") >= 0)
        return number;
    // substr from the slash keeps "/12"; a number that comes with its own total, such as "4/10",
    // is written as given.
    return number + old.substr(unsigned(slash));
}

int TagEditValues::totalOf(const TagLib::String& old) {
    const int slash = old.find("/");
    // "3/" gives 0, and a negative total is held at 0.
    return slash < 0 ? 0 : std::max(0, old.substr(unsigned(slash) + 1).toInt());
}

bool TagEditValues::isPng(const QByteArray& image) {
    return image.startsWith("\x89PNG");
}

const char* TagEditValues::mimeOf(const QByteArray& image) {
    return isPng(image) ? "image/png" : "image/jpeg";
}
