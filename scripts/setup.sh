#!/usr/bin/env bash
# Installs everything the build, the demo and the tests need. Safe to run again.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

apt_packages=(
  build-essential cmake pkg-config
  libmariadb-dev libsnappy-dev libzstd-dev zlib1g-dev liblz4-dev
  unixodbc-dev unixodbc odbc-mariadb nlohmann-json3-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  mariadb-server mariadb-client iproute2 time
  # Certificates for the TLS tests, and TLS in their scripted server.
  openssl libssl-dev
  # clang with its sanitizer and libFuzzer runtimes, for the sanitizer and
  # fuzz stages of the test command.
  clang libclang-rt-14-dev lld
  # lintian checks the Debian package in the test command.
  lintian
  # Object storage: libcurl (HTTP and Signature V4) and expat (the store's
  # XML replies); the AWS CLI reads back what the tests upload.
  libcurl4-openssl-dev libexpat1-dev awscli
)

missing=()
for pkg in "${apt_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
done
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  missing+=(nodejs npm)
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The distribution's MariaDB service is not used: tests and the demo run private
# instances. Keep a packaged server from holding the default port.
if command -v systemctl >/dev/null && systemctl is-active --quiet mariadb 2>/dev/null; then
  systemctl stop mariadb || true
fi

# DuckDB, hyparquet and parquet-wasm (with apache-arrow to read its result) as
# independent Parquet readers, and s3rver as the tests' S3-compatible store
# (scripts/s3_server.sh), kept inside the project.
tools="$root/tools/node"
for package in @duckdb/node-api hyparquet hyparquet-compressors parquet-wasm apache-arrow s3rver; do
  if [ ! -d "$tools/node_modules/$package" ]; then
    mkdir -p "$tools"
    (cd "$tools" && npm install --no-audit --no-fund --silent)
    break
  fi
done
