$exe = 'C:\Users\O''Neil\Music Apps\Ro’’s Player\sonavell.exe'

function Register-SonavellExt($ext, $progId, $desc) {
  New-Item -Path "HKCU:\Software\Classes\$progId" -Force | Out-Null
  Set-ItemProperty -Path "HKCU:\Software\Classes\$progId" -Name "(Default)" -Value $desc
  New-Item -Path "HKCU:\Software\Classes\$progId\DefaultIcon" -Force | Out-Null
  Set-ItemProperty -Path "HKCU:\Software\Classes\$progId\DefaultIcon" -Name "(Default)" -Value "`"$exe`",0"
  New-Item -Path "HKCU:\Software\Classes\$progId\shell\open\command" -Force | Out-Null
  Set-ItemProperty -Path "HKCU:\Software\Classes\$progId\shell\open\command" -Name "(Default)" -Value "`"$exe`" `"%1`""
  New-Item -Path "HKCU:\Software\Classes\.$ext\OpenWithProgids" -Force | Out-Null
  New-ItemProperty -Path "HKCU:\Software\Classes\.$ext\OpenWithProgids" -Name $progId -Value ([byte[]]@()) -PropertyType Binary -Force | Out-Null
}

Register-SonavellExt 'mp3' 'Sonavell.Audio' 'Sonavell Audio File'
Register-SonavellExt 'wav' 'Sonavell.Audio' 'Sonavell Audio File'
Register-SonavellExt 'flac' 'Sonavell.Audio' 'Sonavell Audio File'
Register-SonavellExt 'aac' 'Sonavell.Audio' 'Sonavell Audio File'
Register-SonavellExt 'ogg' 'Sonavell.Audio' 'Sonavell Audio File'
Register-SonavellExt 'oga' 'Sonavell.Audio' 'Sonavell Audio File'
Register-SonavellExt 'opus' 'Sonavell.Audio' 'Sonavell Audio File'
Register-SonavellExt 'm4a' 'Sonavell.Audio' 'Sonavell Audio File'
Register-SonavellExt 'wma' 'Sonavell.Audio' 'Sonavell Audio File'
Register-SonavellExt 'aiff' 'Sonavell.Audio' 'Sonavell Audio File'
Register-SonavellExt 'aif' 'Sonavell.Audio' 'Sonavell Audio File'
Register-SonavellExt 'mp4' 'Sonavell.Video' 'Sonavell Video File'
Register-SonavellExt 'mkv' 'Sonavell.Video' 'Sonavell Video File'
Register-SonavellExt 'avi' 'Sonavell.Video' 'Sonavell Video File'
Register-SonavellExt 'mov' 'Sonavell.Video' 'Sonavell Video File'
Register-SonavellExt 'wmv' 'Sonavell.Video' 'Sonavell Video File'
Register-SonavellExt 'flv' 'Sonavell.Video' 'Sonavell Video File'
Register-SonavellExt 'webm' 'Sonavell.Video' 'Sonavell Video File'
Register-SonavellExt 'm4v' 'Sonavell.Video' 'Sonavell Video File'
Register-SonavellExt 'mpg' 'Sonavell.Video' 'Sonavell Video File'
Register-SonavellExt 'mpeg' 'Sonavell.Video' 'Sonavell Video File'
Register-SonavellExt 'ts' 'Sonavell.Video' 'Sonavell Video File'
Register-SonavellExt 'mts' 'Sonavell.Video' 'Sonavell Video File'
Register-SonavellExt 'm2ts' 'Sonavell.Video' 'Sonavell Video File'
Register-SonavellExt 'vob' 'Sonavell.Video' 'Sonavell Video File'
Register-SonavellExt 'ogv' 'Sonavell.Video' 'Sonavell Video File'

$code = "[DllImport(""shell32.dll"")] public static extern void SHChangeNotify(int e, int f, IntPtr a, IntPtr b);"
Add-Type -MemberDefinition $code -Name WinAPI -Namespace SonavellShell -ErrorAction SilentlyContinue
[SonavellShell.WinAPI]::SHChangeNotify(0x8000000, 0, [IntPtr]::Zero, [IntPtr]::Zero)