#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <utility>
#include <variant>
#include <vector>

// A JSON value whose objects keep their keys in insertion order (QJsonObject
// sorts them), written compactly as UTF-8. Peers that read the keys in a fixed
// order get exactly the order the code builds.
class OrderedJson {
public:
    using Object = std::vector<std::pair<QString, OrderedJson>>;

    OrderedJson() = default; // null
    OrderedJson(bool b) : _value(b) {}
    OrderedJson(int v) : _value(qint64(v)) {}
    OrderedJson(qint64 v) : _value(v) {}
    OrderedJson(const QString& s) : _value(s) {}
    OrderedJson(const char*) = delete; // say QStringLiteral, so the encoding is clear

    static OrderedJson object() {
        OrderedJson j;
        j._value = std::make_shared<Object>();
        return j;
    }

    // Appends a key to an object (no effect on other kinds).
    OrderedJson& add(const QString& key, OrderedJson value);

    QByteArray toUtf8() const;

private:
    void _write(QByteArray& out) const;
    static void _writeString(QByteArray& out, const QString& s);

    std::variant<std::monostate, bool, qint64, QString, std::shared_ptr<Object>> _value;
};
