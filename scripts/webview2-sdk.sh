# Microsoft's WebView2 SDK for the Windows build, restored with `dotnet restore`
# from the pinned package reference in packaging/windows/webview2-sdk/.
# Sourced by the Windows build scripts:
#   webview2_sdk <deps folder>   prints the SDK's folder (build/native/include,
#                                build/native/x64/WebView2Loader.dll inside);
#                                restores it first when that version is missing.
webview2_sdk() {
  local deps=$1 root project version dir
  root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  project="$root/packaging/windows/webview2-sdk/webview2-sdk.csproj"
  version=$(sed -n 's/.*Include="Microsoft.Web.WebView2" Version="\([^"]*\)".*/\1/p' "$project")
  [[ -n "$version" ]] || { echo "no Microsoft.Web.WebView2 version in $project" >&2; return 1; }
  dir="$deps/webview2-sdk/packages/microsoft.web.webview2/$version"
  if [[ ! -f "$dir/build/native/include/WebView2.h" || ! -f "$dir/build/native/x64/WebView2Loader.dll" ]]; then
    if ! command -v dotnet >/dev/null; then
      echo "The Windows build needs Microsoft's WebView2 SDK, restored with the .NET SDK's" >&2
      echo "'dotnet restore', and dotnet is not installed: install the .NET SDK (8 or later)." >&2
      return 1
    fi
    echo "== restoring Microsoft.Web.WebView2 $version into $deps/webview2-sdk" >&2
    # The restore writes its own files beside the project: a copy in the cache
    # keeps them out of the source tree.
    mkdir -p "$deps/webview2-sdk/project"
    cp "$project" "$deps/webview2-sdk/project/"
    if ! DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1 \
         dotnet restore "$deps/webview2-sdk/project/webview2-sdk.csproj" \
           --packages "$deps/webview2-sdk/packages" >"$deps/webview2-sdk/restore.log" 2>&1; then
      tail -n 20 "$deps/webview2-sdk/restore.log" >&2
      echo "could not restore Microsoft.Web.WebView2 $version; log: $deps/webview2-sdk/restore.log" >&2
      return 1
    fi
    [[ -f "$dir/build/native/include/WebView2.h" ]] || { echo "no WebView2.h in $dir" >&2; return 1; }
  fi
  echo "$dir"
}
