/*
 * Builds the PowerShell text that lists the player's ProgIDs in Explorer's Open with lists for the
 * current user, and the text that takes them out again. The registration script sets $exe and
 * defines a function that writes a ProgID's description, icon and open command and adds the ProgID
 * to an extension's OpenWithProgids key. It then calls that function once per audio or video
 * extension. The removal script deletes those OpenWithProgids values and then both ProgID keys.
 * Every caller-supplied text placed inside a single-quoted literal goes through
 * escapeSingleQuoted, and both scripts end with the shell change notification lines.
 */
#include "desktop/association_scripts.h"

bool AssociationScripts::isPowerShellSingleQuote(QChar c) {
    const char16_t u = c.unicode();
    // 0x0027 is the ASCII apostrophe; U+2018 to U+201B are the four Unicode single quotation
    // marks.
    return u == 0x0027 || (u >= 0x2018 && u <= 0x201B);
}

// Doubling a quote makes PowerShell read it as one literal character, so it's becomes it''s. Every
// other character is copied unchanged. The four extra units reserved cover a few doubled quotes
// without a reallocation.
QString AssociationScripts::escapeSingleQuoted(const QString& text) {
    QString out;
    out.reserve(text.size() + 4);
    for (const QChar c : text) {
        out += c;
        if (isPowerShellSingleQuote(c))
            out += c;
    }
    return out;
}

// Declares SHChangeNotify through Add-Type and calls it once. SilentlyContinue keeps an Add-Type
// error from being reported, so the call line still runs.
QStringList AssociationScripts::_notificationLines() {
    return {
        QStringLiteral(
            R"ps($code = "[DllImport(""shell32.dll"")] public static extern void SHChangeNotify(int e, int f, IntPtr a, IntPtr b);")ps"),
        QStringLiteral("Add-Type -MemberDefinition $code -Name WinAPI -Namespace SonavellShell -ErrorAction "
                       "SilentlyContinue"),
        QStringLiteral(
            "[SonavellShell.WinAPI]::SHChangeNotify(0x8000000, 0, [IntPtr]::Zero, [IntPtr]::Zero)"),
    };
}

QString AssociationScripts::registrationScript(const QString& exePath, const QStringList& audioExtensions,
                                               const QStringList& videoExtensions) {
    QStringList lines;
    // $exe is read inside the function below, where backtick-escaped quotes wrap it. The open
    // command is then stored as "path\to\exe" "%1", which keeps paths with spaces in one argument.
    lines << QStringLiteral("$exe = '") + escapeSingleQuoted(exePath) + QStringLiteral("'");
    lines << QString();
    lines << QStringLiteral("function Register-SonavellExt($ext, $progId, $desc) {");
    lines << QStringLiteral(R"ps(  New-Item -Path "HKCU:\Software\Classes\$progId" -Force | Out-Null)ps");
    lines << QStringLiteral(
        R"ps(  Set-ItemProperty -Path "HKCU:\Software\Classes\$progId" -Name "(Default)" -Value $desc)ps");
    lines << QStringLiteral(
        R"ps(  New-Item -Path "HKCU:\Software\Classes\$progId\DefaultIcon" -Force | Out-Null)ps");
    lines << QStringLiteral(
        R"ps(  Set-ItemProperty -Path "HKCU:\Software\Classes\$progId\DefaultIcon" -Name "(Default)" -Value "`"$exe`",0")ps");
    lines << QStringLiteral(
        R"ps(  New-Item -Path "HKCU:\Software\Classes\$progId\shell\open\command" -Force | Out-Null)ps");
    lines << QStringLiteral(
        R"ps(  Set-ItemProperty -Path "HKCU:\Software\Classes\$progId\shell\open\command" -Name "(Default)" -Value "`"$exe`" `"%1`"")ps");
    lines << QStringLiteral(
        R"ps(  New-Item -Path "HKCU:\Software\Classes\.$ext\OpenWithProgids" -Force | Out-Null)ps");
    lines << QStringLiteral(
        R"ps(  New-ItemProperty -Path "HKCU:\Software\Classes\.$ext\OpenWithProgids" -Name $progId -Value ([byte[]]@()) -PropertyType Binary -Force | Out-Null)ps");
    lines << QStringLiteral("}");
    lines << QString();
    // Extensions are our own constants, but they go through the same escape
    // so that no future set can break out of its literal.
    for (const QString& e : audioExtensions)
        lines << QStringLiteral("Register-SonavellExt '") + escapeSingleQuoted(e) +
                     QStringLiteral("' 'Sonavell.Audio' 'Sonavell Audio File'");
    // Video extensions get their own ProgID and description; both groups share the one function.
    for (const QString& e : videoExtensions)
        lines << QStringLiteral("Register-SonavellExt '") + escapeSingleQuoted(e) +
                     QStringLiteral("' 'Sonavell.Video' 'Sonavell Video File'");
    lines << QString();
    lines << _notificationLines();
    // Lines are joined with CR LF, and blank entries become empty lines between the sections.
    return lines.join(QStringLiteral("\r\n"));
}

QString AssociationScripts::removalScript(const QStringList& audioExtensions,
                                          const QStringList& videoExtensions) {
    QStringList lines;
    // Only the extension is escaped. The ProgID is always one of the two fixed names passed below.
    // SilentlyContinue lets the script go on when a value was never registered.
    auto removeValue = [&](const QString& e, const QString& progId) {
        lines << QStringLiteral(R"ps(Remove-ItemProperty -Path 'HKCU:\Software\Classes\.)ps") +
                     escapeSingleQuoted(e) + QStringLiteral(R"ps(\OpenWithProgids' -Name ')ps") + progId +
                     QStringLiteral("' -ErrorAction SilentlyContinue");
    };
    for (const QString& e : audioExtensions)
        removeValue(e, QStringLiteral("Sonavell.Audio"));
    for (const QString& e : videoExtensions)
        removeValue(e, QStringLiteral("Sonavell.Video"));
    // The ProgID keys are removed after the per-extension values. -Recurse also takes the
    // DefaultIcon and shell\open\command subkeys that registration created.
    lines << QStringLiteral(
        R"ps(Remove-Item -Path 'HKCU:\Software\Classes\Sonavell.Audio' -Recurse -ErrorAction SilentlyContinue)ps");
    lines << QStringLiteral(
        R"ps(Remove-Item -Path 'HKCU:\Software\Classes\Sonavell.Video' -Recurse -ErrorAction SilentlyContinue)ps");
    lines << _notificationLines();
    return lines.join(QStringLiteral("\r\n"));
}
