# The Debian package: `cpack -G DEB` in a build directory (scripts/package.sh
# configures one for /usr) makes encrypt_VERSION_ARCH.deb with the programs,
# their man pages, the copyright file and the changelog under /usr, the
# binaries stripped (cmake/debian_staging.cmake). dpkg-shlibdeps (dpkg-dev) finds the run-time
# dependencies from the binaries.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME encrypt)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "line-by-line text file cipher keyed by a numeric password")
# The long description; CPack puts the summary above it and indents it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "A re-creation, for the Linux terminal, of a small DOS text-mode utility.
It encrypts a text file line by line with a numeric password into
NAME.ZEC, and decrypts NAME.ZEC into NAME.ZDC, which it then offers to
copy to NAME.TXT. It works on an 80 x 25 text screen with two progress
rows, a short tone for every line and an animated help screen, and it
reads and writes the DOS program's files byte for byte. Beside it,
encrypt-batch decrypts, encrypts or finds the key of many such files at
once, at disk speed, with an exit status that tells what happened.
.
The cipher is a reversible obfuscation with only 37 possible keys: use it
to read and write existing files, not to protect secrets.")
# The project has no mailing list or web site of its own: the maintainer is
# a name in the reserved .invalid domain, which no mail reaches, and the
# package has no Homepage field. Whoever publishes the package sets their
# own (cmake -DENCRYPT_PACKAGE_MAINTAINER="Name <address>"
# -DENCRYPT_PACKAGE_HOMEPAGE=https://...).
set(ENCRYPT_PACKAGE_MAINTAINER "The encrypt developers <developers@encrypt.invalid>"
    CACHE STRING "The Maintainer field of the Debian package")
set(ENCRYPT_PACKAGE_HOMEPAGE "" CACHE STRING "The Homepage field of the Debian package (none when empty)")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ENCRYPT_PACKAGE_MAINTAINER}")
if(ENCRYPT_PACKAGE_HOMEPAGE)
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${ENCRYPT_PACKAGE_HOMEPAGE}")
endif()
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_ENCRYPT_STRIP "${CMAKE_STRIP}")
set(CPACK_ENCRYPT_LINTIAN_OVERRIDES ${CMAKE_CURRENT_LIST_DIR}/lintian-overrides)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/debian_staging.cmake)
include(CPack)
