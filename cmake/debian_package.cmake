# The Debian package: `cpack -G DEB` in a build directory (scripts/package.sh
# configures one for /usr) makes encrypt_VERSION_ARCH.deb with the programs,
# their man pages, the copyright file and the changelog under /usr, the
# binaries stripped (cmake/debian_staging.cmake). dpkg-shlibdeps (dpkg-dev) finds the run-time
# dependencies from the binaries.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME encrypt)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# The summary, the long description, the section and the priority are the
# source package's (debian/control), so that both packages say the same.
file(READ ${CMAKE_SOURCE_DIR}/debian/control debian_control)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/debian/control)
function(debian_control_field name result)
  if(NOT debian_control MATCHES "\n${name}: ([^\n]*)")
    message(FATAL_ERROR "debian/control has no ${name} field")
  endif()
  set(${result} "${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()
debian_control_field(Section CPACK_DEBIAN_PACKAGE_SECTION)
debian_control_field(Priority CPACK_DEBIAN_PACKAGE_PRIORITY)
debian_control_field(Description CPACK_PACKAGE_DESCRIPTION_SUMMARY)
# The long description: the lines after the summary, each begun by one
# blank, " ." an empty line; CPack puts the summary above it and indents it.
if(NOT debian_control MATCHES "\nDescription: [^\n]*\n((  *[^\n]*\n?)+)")
  message(FATAL_ERROR "debian/control has no long description")
endif()
string(STRIP "${CMAKE_MATCH_1}" description)
string(REGEX REPLACE "\n " "\n" description "${description}")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "${description}")
# The project has no mailing list or web site of its own: the maintainer is
# a name in the reserved .invalid domain, which no mail reaches, and the
# package has no Homepage field. Whoever publishes the package sets their
# own (cmake -DENCRYPT_PACKAGE_MAINTAINER="Name <address>"
# -DENCRYPT_PACKAGE_HOMEPAGE=https://...; debian/control for the source package).
debian_control_field(Maintainer debian_maintainer)
set(ENCRYPT_PACKAGE_MAINTAINER "${debian_maintainer}" CACHE STRING "The Maintainer field of the Debian package")
set(ENCRYPT_PACKAGE_HOMEPAGE "" CACHE STRING "The Homepage field of the Debian package (none when empty)")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ENCRYPT_PACKAGE_MAINTAINER}")
if(ENCRYPT_PACKAGE_HOMEPAGE)
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${ENCRYPT_PACKAGE_HOMEPAGE}")
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The sound library is loaded at run time, once a tone finds a device
# (machine/host/sound/sound_library.h), so the binaries do not name it for
# dpkg-shlibdeps. The package names it as the building machine's package
# of the library calls itself, from the version that brought the newest
# function the speaker calls (snd_config_topdir, 1.1.6).
execute_process(COMMAND dpkg-query -S "*/libasound.so.2" OUTPUT_VARIABLE sound_library_owner
                ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
string(REGEX MATCH "^[^:,]+" sound_library_package "${sound_library_owner}")
if(NOT sound_library_package)
  set(sound_library_package libasound2)
endif()
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${sound_library_package} (>= 1.1.6)")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_ENCRYPT_STRIP "${CMAKE_STRIP}")
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/debian_staging.cmake)
include(CPack)
