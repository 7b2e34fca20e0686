# Sourced by every script that runs the Windows build under Wine: no prompt
# to install Mono or Gecko, no menu entries or file types written into the
# Unix desktop's folders, and Wine's own messages silenced (the program's
# still show).
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
