# The compiler cache, shared by every checkout of this user and kept outside them: a fresh clone
# on a machine that built the code before recompiles only what changed. Paths inside the checkout
# are hashed relative to it (and the build writes none into the objects), so two clones in
# different folders share their entries. The precompiled headers need the pch_defines and
# time_macros sloppiness, or every file that uses one would skip the cache. Sourced by the build
# scripts; sets cache_flags for cmake.
cache_flags=()
if command -v ccache >/dev/null; then
  vl_ccache_dir=${CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/fennimar-plus/ccache}
  cache_flags=(
    "-DCMAKE_C_COMPILER_LAUNCHER=env;CCACHE_DIR=$vl_ccache_dir;CCACHE_MAXSIZE=8G;CCACHE_BASEDIR=$root;CCACHE_NOHASHDIR=1;CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime;ccache"
    "-DCMAKE_CXX_COMPILER_LAUNCHER=env;CCACHE_DIR=$vl_ccache_dir;CCACHE_MAXSIZE=8G;CCACHE_BASEDIR=$root;CCACHE_NOHASHDIR=1;CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime;ccache"
  )
fi
