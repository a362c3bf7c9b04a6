Remove-ItemProperty -Path 'HKCU:\Software\Classes\.mp3\OpenWithProgids' -Name 'Sonavell.Audio' -ErrorAction SilentlyContinue
Remove-ItemProperty -Path 'HKCU:\Software\Classes\.wav\OpenWithProgids' -Name 'Sonavell.Audio' -ErrorAction SilentlyContinue
Remove-ItemProperty -Path 'HKCU:\Software\Classes\.flac\OpenWithProgids' -Name 'Sonavell.Audio' -ErrorAction SilentlyContinue
Remove-ItemProperty -Path 'HKCU:\Software\Classes\.aac\OpenWithProgids' -Name 'Sonavell.Audio' -ErrorAction SilentlyContinue
Remove-ItemProperty -Path 'HKCU:\Software\Classes\.ogg\OpenWithProgids' -Name 'Sonavell.Audio' -ErrorAction SilentlyContinue
Remove-ItemProperty -Path 'HKCU:\Software\Classes\.oga\OpenWithProgids' -Name 'Sonavell.Audio' -ErrorAction SilentlyContinue
Remove-ItemProperty -Path 'HKCU:\Software\Classes\.opus\OpenWithProgids' -Name 'Sonavell.Audio' -ErrorAction SilentlyContinue
Remove-ItemProperty -Path 'HKCU:\Software\Classes\.m4a\OpenWithProgids' -Name 'Sonavell.Audio' -ErrorAction SilentlyContinue
Remove-ItemProperty -Path 'HKCU:\Software\Classes\.wma\OpenWithProgids' -Name 'Sonavell.Audio' -ErrorAction SilentlyContinue
Remove-ItemProperty -Path 'HKCU:\Software\Classes\.aiff\OpenWithProgids' -Name 'Sonavell.Audio' -ErrorAction SilentlyContinue
Remove-ItemProperty -Path 'HKCU:\Software\Classes\.aif\OpenWithProgids' -Name 'Sonavell.Audio' -ErrorAction SilentlyContinue
Remove-ItemProperty -Path 'HKCU:\Software\Classes\.mp4\OpenWithProgids' -Name 'Sonavell.Video' -ErrorAction SilentlyContinue
Remove-ItemProperty -Path 'HKCU:\Software\Classes\.mkv\OpenWithProgids' -Name 'Sonavell.Video' -ErrorAction SilentlyContinue
Remove-ItemProperty -Path 'HKCU:\Software\Classes\.avi\OpenWithProgids' -Name 'Sonavell.Video' -ErrorAction SilentlyContinue
Remove-ItemProperty -Path 'HKCU:\Software\Classes\.mov\OpenWithProgids' -Name 'Sonavell.Video' -ErrorAction SilentlyContinue
Remove-ItemProperty -Path 'HKCU:\Software\Classes\.wmv\OpenWithProgids' -Name 'Sonavell.Video' -ErrorAction SilentlyContinue
Remove-ItemProperty -Path 'HKCU:\Software\Classes\.flv\OpenWithProgids' -Name 'Sonavell.Video' -ErrorAction SilentlyContinue
Remove-ItemProperty -Path 'HKCU:\Software\Classes\.webm\OpenWithProgids' -Name 'Sonavell.Video' -ErrorAction SilentlyContinue
Remove-ItemProperty -Path 'HKCU:\Software\Classes\.m4v\OpenWithProgids' -Name 'Sonavell.Video' -ErrorAction SilentlyContinue
Remove-ItemProperty -Path 'HKCU:\Software\Classes\.mpg\OpenWithProgids' -Name 'Sonavell.Video' -ErrorAction SilentlyContinue
Remove-ItemProperty -Path 'HKCU:\Software\Classes\.mpeg\OpenWithProgids' -Name 'Sonavell.Video' -ErrorAction SilentlyContinue
Remove-ItemProperty -Path 'HKCU:\Software\Classes\.ts\OpenWithProgids' -Name 'Sonavell.Video' -ErrorAction SilentlyContinue
Remove-ItemProperty -Path 'HKCU:\Software\Classes\.mts\OpenWithProgids' -Name 'Sonavell.Video' -ErrorAction SilentlyContinue
Remove-ItemProperty -Path 'HKCU:\Software\Classes\.m2ts\OpenWithProgids' -Name 'Sonavell.Video' -ErrorAction SilentlyContinue
Remove-ItemProperty -Path 'HKCU:\Software\Classes\.vob\OpenWithProgids' -Name 'Sonavell.Video' -ErrorAction SilentlyContinue
Remove-ItemProperty -Path 'HKCU:\Software\Classes\.ogv\OpenWithProgids' -Name 'Sonavell.Video' -ErrorAction SilentlyContinue
Remove-Item -Path 'HKCU:\Software\Classes\Sonavell.Audio' -Recurse -ErrorAction SilentlyContinue
Remove-Item -Path 'HKCU:\Software\Classes\Sonavell.Video' -Recurse -ErrorAction SilentlyContinue
$code = "[DllImport(""shell32.dll"")] public static extern void SHChangeNotify(int e, int f, IntPtr a, IntPtr b);"
Add-Type -MemberDefinition $code -Name WinAPI -Namespace SonavellShell -ErrorAction SilentlyContinue
[SonavellShell.WinAPI]::SHChangeNotify(0x8000000, 0, [IntPtr]::Zero, [IntPtr]::Zero)