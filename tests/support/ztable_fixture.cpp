/*
 * Keeps a list of song rows in memory and feeds it to a ZTableModel as the model's row source, for
 * table tests and benchmarks. Rows come from a generator, from QML maps or from C++. Every change
 * goes through a private notifier that tells the model and then emits rowsChanged. keepRows is the
 * one exception: it tells the model through sourceFiltered with the kept indices. A few extra
 * calls let QML tests read and clear the app-wide settings store.
 */
#include "ztable_fixture.h"

#include "state/settings_store.h"
#include "utils/service_registry.h"

namespace {
// Ten words with mixed initial case, so a case-sensitive order would differ from the order of the
// lower-cased sort texts.
const QStringList words{"amber", "Blue", "cinder", "Delta", "ember", "Frost", "glass", "Harbor", "iris", "Juniper"};

// Deterministic row for index n. For n=23: title "Delta cinder 23", artist "Blue band", album
// "Juniper", year 1983, bpm 60 + 851/10.0 = 145.1. Years fall in 1960..2019 and bpm in
// 60.0..199.9.
ZTableFixture::Row generated(int n) {
    const QString title = words[n % 10] + QLatin1Char(' ') + words[(n / 10) % 10] + QLatin1Char(' ') + QString::number(n);
    return ZTableFixture::makeRow(QStringLiteral("k%1").arg(n), title, words[(n * 7) % 10] + QStringLiteral(" band"),
                                  words[(n * 3) % 10], 1960 + n % 60, 60 + (n * 37) % 1400 / 10.0);
}
} // namespace

// The model is built with the fixture passed as both of its constructor arguments.
ZTableFixture::ZTableFixture(QObject* parent) : QObject(parent), _model(new ZTableModel(this, this)) {}

ZTableFixture::Row ZTableFixture::makeRow(const QString& key, const QString& title, const QString& artist,
                                          const QString& album, int year, double bpm) {
    // The lower-case copies are made here once, so every path that changes a text field must
    // rebuild the row through makeRow.
    return {key, title, artist, album, year, bpm, title.toLower(), artist.toLower(), album.toLower()};
}

void ZTableFixture::fill(int n) {
    std::vector<Row> rows;
    rows.reserve(size_t(n));
    for (int i = 0; i < n; ++i)
        rows.push_back(generated(i));
    // Later insertAt calls continue the key series after "k{n-1}", so generated keys stay unique.
    _nextKey = n;
    setRows(std::move(rows));
}

void ZTableFixture::setRows(const QVariantList& rows) {
    std::vector<Row> out;
    for (const QVariant& v : rows) {
        // A missing field falls back to an empty string or 0, and a non-map entry yields a row
        // with an empty key.
        const QVariantMap m = v.toMap();
        out.push_back(makeRow(m.value("key").toString(), m.value("title").toString(), m.value("artist").toString(),
                              m.value("album").toString(), m.value("year").toInt(), m.value("bpm").toDouble()));
    }
    setRows(std::move(out));
}

void ZTableFixture::setRows(std::vector<Row> rows) {
    _rows = std::move(rows);
    _changed();
}

void ZTableFixture::insertAt(int at, int n) {
    std::vector<Row> fresh;
    for (int i = 0; i < n; ++i)
        fresh.push_back(generated(_nextKey++));
    // `at` must lie in 0..rowCount(); rowCount() appends at the end.
    _rows.insert(_rows.begin() + at, fresh.begin(), fresh.end());
    _changed();
}

void ZTableFixture::removeKey(const QString& key) {
    // Removes every row with that key, duplicates included; an unknown key removes nothing but
    // still notifies.
    std::erase_if(_rows, [&](const Row& r) { return r.key == key; });
    _changed();
}

void ZTableFixture::keepRows(const std::vector<int>& kept) {
    std::vector<Row> rows;
    for (const int i : kept)
        rows.push_back(_rows[size_t(i)]);
    _rows = std::move(rows);
    // The rows are replaced before the model is told, so the model reads the narrowed list.
    _model->sourceFiltered(kept);
    emit rowsChanged();
}

void ZTableFixture::setValue(int row, const QString& column, const QVariant& value) {
    Row& r = _rows[size_t(row)];
    // Text columns go through makeRow to keep the lower-cased sort text in step; year and bpm have
    // no derived field. An unknown column changes nothing but still notifies.
    if (column == "title")
        r = makeRow(r.key, value.toString(), r.artist, r.album, r.year, r.bpm);
    else if (column == "artist")
        r = makeRow(r.key, r.title, value.toString(), r.album, r.year, r.bpm);
    else if (column == "album")
        r = makeRow(r.key, r.title, r.artist, value.toString(), r.year, r.bpm);
    else if (column == "year")
        r.year = value.toInt();
    else if (column == "bpm")
        r.bpm = value.toDouble();
    _changed();
}

QStringList ZTableFixture::storedList(const QString& key) const {
    return ServiceRegistry::get<SettingsStore>()->value(key).toStringList();
}

bool ZTableFixture::isStored(const QString& key) const { return ServiceRegistry::get<SettingsStore>()->contains(key); }

void ZTableFixture::clearStore() { ServiceRegistry::get<SettingsStore>()->clear(); }

QString ZTableFixture::cellText(int row, const QString& columnId, int displayIndex) const {
    const Row& r = _rows[size_t(row)];
    if (columnId == "#")
        return QString::number(displayIndex + 1);
    if (columnId == "title")
        return r.title;
    if (columnId == "artist")
        return r.artist;
    if (columnId == "album")
        return r.album;
    if (columnId == "year")
        return r.year ? QString::number(r.year) : QString();
    if (columnId == "bpm")
        return r.bpm ? QString::number(r.bpm, 'f', 1) : QString();
    return {};
}

ZTableSortKey ZTableFixture::sortKey(int row, const QString& columnId) const {
    const Row& r = _rows[size_t(row)];
    // Text columns sort by the lower-cased copy. Numeric columns leave the text empty and sort by
    // the number. "#" and unknown columns get a default key.
    if (columnId == "title")
        return {r.titleLower};
    if (columnId == "artist")
        return {r.artistLower};
    if (columnId == "album")
        return {r.albumLower};
    if (columnId == "year")
        return {{}, double(r.year)};
    if (columnId == "bpm")
        return {{}, r.bpm};
    return {};
}

void ZTableFixture::_changed() {
    // The model is updated before QML hears rowsChanged, so a handler reading rowCount sees the
    // new state.
    _model->sourceChanged();
    emit rowsChanged();
}
