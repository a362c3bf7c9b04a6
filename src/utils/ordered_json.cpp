/*
 * Builds JSON trees whose objects are vectors of key and value pairs and writes them in insertion
 * order. Object storage is shared between copies through shared_ptr and copied only when add finds
 * it shared, so a copy taken before an add does not see the new key. toUtf8 walks the tree
 * recursively through _write, and _writeString escapes every key and string.
 */
#include "utils/ordered_json.h"

OrderedJson& OrderedJson::add(const QString& key, OrderedJson value) {
    // On any non-object value add does nothing and still returns *this, so chains continue. A
    // duplicate key is appended rather than replaced, and both are written.
    if (auto* obj = std::get_if<std::shared_ptr<Object>>(&_value)) {
        // Values are shared on copy; detach before changing.
        if (obj->use_count() > 1)
            *obj = std::make_shared<Object>(**obj);
        (*obj)->emplace_back(key, std::move(value));
    }
    return *this;
}

QByteArray OrderedJson::toUtf8() const {
    QByteArray out;
    _write(out);
    return out;
}

void OrderedJson::_write(QByteArray& out) const {
    if (std::holds_alternative<std::monostate>(_value)) {
        out += "null";
    } else if (const bool* b = std::get_if<bool>(&_value)) {
        out += *b ? "true" : "false";
    } else if (const qint64* i = std::get_if<qint64>(&_value)) {
        out += QByteArray::number(*i);
    } else if (const QString* s = std::get_if<QString>(&_value)) {
        _writeString(out, *s);
    } else {
        const auto& obj = *std::get<std::shared_ptr<Object>>(_value);
        out += '{';
        bool first = true;
        for (const auto& [key, value] : obj) {
            if (!first)
                out += ',';
            first = false;
            _writeString(out, key);
            out += ':';
            value._write(out);
        }
        out += '}';
    }
}

void OrderedJson::_writeString(QByteArray& out, const QString& s) {
    out += '"';
    const QByteArray utf8 = s.toUtf8();
    for (const char ch : utf8) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        default:
            if (c < 0x20) {
                static const char hex[] = "0123456789abcdef";
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 0xF];
            } else {
                out += ch;
            }
        }
    }
    out += '"';
}
