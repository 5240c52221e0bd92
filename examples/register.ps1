<#
  Registers Sunset Valley in a simulator's scenery library, takes it out again, or tells whether
  it is registered.

    register.ps1 [-Keyword ADD|REMOVE|STATUS] [-Library <library folder>]

  The steps of register.bat, which the project's tests run under wine; PowerShell does not run
  there, so this script is kept in step with that one by hand. ADD when no keyword is given, the
  FSX library when no folder is given; sim:<name> in place of the folder (sim:FSX, sim:P3Dv5) lets
  sceneryreg find that simulator's library. This file lies in the product folder (the one with the
  "scenery" and "texture" subfolders), beside sceneryreg.exe. The exit status is sceneryreg's
  (-1: sceneryreg.exe could not be started): for ADD and REMOVE 0 done, 98 another product uses
  the title or the folder, anything else failed; for STATUS 0 registered, 2 not registered, 98
  another product uses the title or the folder (ADD would change nothing), anything else it cannot
  be told.
#>
param(
  [ValidateSet('ADD', 'REMOVE', 'STATUS')] [string] $Keyword = 'ADD',
  [string] $Library = (Join-Path $env:ProgramData 'Microsoft\FSX')
)

$title = 'Sunset Valley'
# The product folder, without a trailing backslash.
$product = $PSScriptRoot
$tool = Join-Path $PSScriptRoot 'sceneryreg.exe'

# Input piped in: never wait for a key, even in a hidden window. PowerShell quotes the arguments
# that hold blanks by itself (Start-Process does not: there, quote them in -ArgumentList). STATUS's
# output is kept: after the "current Path is:" line, it names a registered product's section, its
# layer and Active= value, with tabs between them.
$output = @()
try {
  if ($Keyword -eq 'STATUS') {
    $output = @($null | & $tool $Library $Keyword $product $title)
  } else {
    $null | & $tool $Library $Keyword $product $title
  }
  $status = $LASTEXITCODE
} catch {
  $status = -1
}

if ($Keyword -eq 'STATUS') {
  switch ($status) {
    0 {
      # The section, its layer and Active= value, and the full path of the file that answered.
      $fields = if ($output.Count -gt 1) { @($output[1] -split "`t") } else { @() }
      $section = ($fields | Select-Object -First 3) -join ' '
      $answered = ($fields | Select-Object -Skip 3) -join "`t"
      Write-Host "${title} is registered: $section in $answered"
    }
    2 { Write-Host "$title is not registered." }
    98 { Write-Warning "Another product uses the title or the folder of ${title}: ADD would not change the scenery library." }
    default {
      # A notice that says why, if the tool showed one.
      $output | Select-Object -Skip 1 | Where-Object { $_ } | ForEach-Object { Write-Warning $_ }
      Write-Warning "Whether $title is registered could not be told (status $status)."
    }
  }
} elseif ($Keyword -eq 'REMOVE') {
  # 98: the section that holds this folder is cut all the same; nothing more can be done.
  # The backups of Prepar3D's user package lists, which a REMOVE makes where it cut the
  # product, hold an old state of lists that no longer name it: they go, so that the folder can
  # go too.
  if ($status -eq 0 -or $status -eq 98) {
    foreach ($backup in 'add-ons_beforeinstall.roaming.cfg', 'add-ons_beforeinstall.local.cfg') {
      Remove-Item -LiteralPath (Join-Path $product $backup) -ErrorAction SilentlyContinue
    }
  }
  switch ($status) {
    0 { Write-Host "$title is out of the scenery library." }
    98 { Write-Host "$title is out of the scenery library; another entry used its title or folder." }
    default {
      Write-Warning "$title could not be taken out of the scenery library (status $status)."
      Write-Warning "Please remove it in the simulator's Scenery Library."
    }
  }
} else {
  switch ($status) {
    0 { Write-Host "$title is in the scenery library." }
    98 { Write-Warning "Another product uses the title or the folder of ${title}: the scenery library was not changed." }
    default {
      Write-Warning "$title could not be added to the scenery library (status $status)."
      Write-Warning "Please add `"$product`" in the simulator's Scenery Library."
    }
  }
}
exit $status
