# Sourced by the build scripts and CI: when ccache is installed, every compile goes through it, with one
# cache per user outside the checkout so that all clones on a machine (a developer's and CI's) share it.
# Paths under the checkout are hashed relative to it, so two clones hit each other's entries.
# Sets the array ccache_launcher to the configure options that turn it on (empty without ccache).
ccache_launcher=()
if command -v ccache > /dev/null 2>&1; then
  export CCACHE_DIR="${CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/tavlin-ccache}"
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(pwd -P)}"
  export CCACHE_NOHASHDIR=true
  export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-20G}"
  ccache_launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
