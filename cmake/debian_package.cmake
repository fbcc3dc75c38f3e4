# The Debian package: `cpack -G DEB` in a build directory (scripts/package.sh
# configures one for /usr) makes encrypt_VERSION_ARCH.deb with both programs
# and their man pages under /usr. dpkg-shlibdeps (dpkg-dev) finds the
# run-time dependencies from the binaries.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME encrypt)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "encrypt and decrypt text files line by line with a numeric password")
# The long description; CPack puts the summary above it and indents it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "encrypt reads a text file line by line and writes NAME.ZEC, or decrypts
NAME.ZEC into NAME.ZDC and offers to copy it to NAME.TXT, on an 80 x 25
text screen with progress rows, a tone per line and a help screen. It
reads and writes the files of the DOS utility it re-creates byte for byte.
The cipher is an obfuscation with 37 possible keys, not a protection for
secrets.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "encrypt maintainers <maintainers@encrypt.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
include(CPack)
