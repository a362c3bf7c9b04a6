#pragma once

#include <QString>
#include <QStringList>

// The PowerShell scripts that offer the player in Explorer's "Open with" list
// for the current user (HKCU classes) and take that offer back. Pure text;
// lines are joined with CR LF.
class AssociationScripts {
public:
    static QString registrationScript(const QString& exePath, const QStringList& audioExtensions,
                                      const QStringList& videoExtensions);
    static QString removalScript(const QStringList& audioExtensions, const QStringList& videoExtensions);

    // `text` as the inside of a single-quoted PowerShell literal: PowerShell
    // ends such a literal at U+0027 and at U+2018 to U+201B alike, so each of
    // them is doubled.
    static QString escapeSingleQuoted(const QString& text);
    static bool isPowerShellSingleQuote(QChar c);

private:
    static QStringList _notificationLines();
};
