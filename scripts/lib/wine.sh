# Wine prefixes for tests: one template per build tree and architecture, and
# isolated clones of it. Sourced by scripts/wine-run, scripts/wine-prefix and
# the end-to-end harness (through scripts/wine-prefix).
#
# Every Wine process here runs with all three standard streams on /dev/null or
# files: Wine's services inherit the first program's streams, and a pipe they
# hold open would hang whoever reads it (CTest, a test's popen).

export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe=d"
unset DISPLAY

# wine_template_path TREE ARCH -> the template prefix of a build tree.
wine_template_path() { printf '%s/wine/template-%s\n' "$(wine_absolute "$1")" "$2"; }

# wine_absolute PATH: Wine refuses relative prefixes.
wine_absolute() { case "$1" in /*) printf '%s\n' "$1" ;; *) printf '%s/%s\n' "$PWD" "$1" ;; esac; }

# wine_start PREFIX: a persistent wineserver and the prefix's services, detached.
wine_start() {
  set -- "$(wine_absolute "$1")"
  # 9>&-: the lock a caller may hold must not live on in Wine's daemons.
  WINEPREFIX="$1" wineserver -p </dev/null >/dev/null 2>&1 9>&-
  WINEPREFIX="$1" wine wineboot </dev/null >/dev/null 2>&1 9>&-
}

# wine_stop PREFIX: ends that prefix's wineserver (and its processes) only.
wine_stop() {
  set -- "$(wine_absolute "$1")"
  [ -d "$1" ] || return 0
  WINEPREFIX="$1" wineserver -k </dev/null >/dev/null 2>&1 || true
}

# wine_ensure_template TREE ARCH (win64 | win32): creates the template once;
# concurrent callers wait for the first one.
wine_ensure_template() {
  local template
  template=$(wine_template_path "$1" "$2")
  mkdir -p "$1/wine"
  (
    flock 9
    [ -f "$template/.ready" ] && exit 0
    rm -rf "$template"
    WINEARCH="$2" WINEPREFIX="$template" wine wineboot --init </dev/null >/dev/null 2>&1 9>&-
    # Headless: windows and message boxes exist without a display.
    WINEPREFIX="$template" wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f \
      </dev/null >/dev/null 2>&1 9>&-
    # A server that ends by itself writes the registry files out completely.
    WINEPREFIX="$template" wineserver -w </dev/null >/dev/null 2>&1 9>&-
    touch "$template/.ready"
  ) 9>"$1/wine/.template-$2.lock"
}

# wine_clone TEMPLATE DEST: an isolated copy. The large DLL folders are hard
# links (nothing a test does rewrites them in place); everything Wine or a
# test may write (.reg files, users, Program Files, ProgramData, windows) is
# a real copy.
wine_clone() {
  local template dest
  template=$(wine_absolute "$1")
  dest=$(wine_absolute "$2")
  rm -rf "$dest"
  mkdir -p "$dest/drive_c/windows"
  local item
  for item in "$template"/* "$template"/.[!.]*; do
    [ -e "$item" ] || [ -L "$item" ] || continue
    case "$(basename "$item")" in
      drive_c|.ready|wineserver) ;;
      *) cp -a "$item" "$dest/" ;;
    esac
  done
  for item in "$template"/drive_c/*; do
    [ "$(basename "$item")" = windows ] || cp -a "$item" "$dest/drive_c/"
  done
  for item in "$template"/drive_c/windows/*; do
    case "$(basename "$item")" in
      system32|syswow64|winsxs) cp -al "$item" "$dest/drive_c/windows/" ;;
      *) cp -a "$item" "$dest/drive_c/windows/" ;;
    esac
  done
}
