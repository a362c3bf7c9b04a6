/*
 * Decodes the bytes of RIFF INFO items as UTF-8 or Latin-1 and encodes texts back. parse
 * remembers, per thread, which texts came in as Latin-1, render gives those texts their Latin-1
 * bytes again, and beginFile empties that memory between files.
 */
#include "tags/info_text_codec.h"

#include <mutex>
#include <set>
#include <string>

namespace {

// Texts read as Latin-1, kept as wide strings; being per thread, writes of different files on
// different threads do not mix.
thread_local std::set<std::wstring> latin1Texts;

bool isUtf8(const TagLib::ByteVector& data) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    const unsigned size = data.size();
    unsigned i = 0;
    while (i < size) {
        const unsigned char c = bytes[i];
        unsigned follow = 0;
        if (c < 0x80)
            follow = 0;
        else if (c >= 0xC2 && c <= 0xDF)
            follow = 1;
        else if (c >= 0xE0 && c <= 0xEF)
            follow = 2;
        else if (c >= 0xF0 && c <= 0xF4)
            follow = 3;
        else
            return false;
        // A lead byte whose continuation bytes would run past the end fails the check; since i <
        // size, the unsigned subtraction cannot wrap.
        if (follow > size - 1 - i)
            return false;
        for (unsigned k = 1; k <= follow; ++k)
            if ((bytes[i + k] & 0xC0) != 0x80)
                return false;
        i += follow + 1;
    }
    return true;
}

// Items end at their first NUL; what follows is padding.
TagLib::ByteVector untilNul(const TagLib::ByteVector& data) {
    // "abc\0\0" gives "abc".
    const int nul = data.find('\0');
    return nul < 0 ? data : data.mid(0, unsigned(nul));
}

} // namespace

void InfoTextCodec::install() {
    static InfoTextCodec codec;
    static std::once_flag once;
    // The static codec lives for the process; call_once makes the registration happen once even
    // under concurrent calls.
    std::call_once(once, [] { TagLib::RIFF::Info::Tag::setStringHandler(&codec); });
}

void InfoTextCodec::beginFile() {
    latin1Texts.clear();
}

TagLib::String InfoTextCodec::parse(const TagLib::ByteVector& data) const {
    const TagLib::ByteVector text = untilNul(data);
    if (isUtf8(text))
        return TagLib::String(text, TagLib::String::UTF8);
    const TagLib::String latin1(text, TagLib::String::Latin1);
    latin1Texts.insert(latin1.toWString());
    return latin1;
}

TagLib::ByteVector InfoTextCodec::render(const TagLib::String& s) const {
    // The single byte E9 is not UTF-8, so it is read as "é" and written back as E9; an "é" that
    // was never read as Latin-1 goes out as the UTF-8 bytes C3 A9.
    if (latin1Texts.count(s.toWString()) && s.isLatin1())
        return s.data(TagLib::String::Latin1);
    return s.data(TagLib::String::UTF8);
}
