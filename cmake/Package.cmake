# The Debian package: cpack -G DEB in the build folder (or scripts/package.sh)
# writes gavlin_<version>_<arch>.deb from the install rules, for
# apt install ./gavlin_*.deb on a machine that does not build.
set(CPACK_PACKAGE_NAME gavlin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Gavlin")
set(CPACK_PACKAGE_CONTACT "Gavlin developers <gavlin@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "run a small auction web site by mail and FTP")
set(CPACK_PACKAGE_DESCRIPTION
    "Gavlin runs a small auction web site from one personal computer. The site is static HTML that Gavlin
generates; visitors register, offer items and bid through mailto: forms. Gavlin reads those messages over
POP3, updates its record files, closes ended auctions, mails the result notices over SMTP and uploads the
pages by FTP, FTPS or SFTP, in its windows or on the command line.")
set(CPACK_GENERATOR DEB)
# Installed with the prefix /usr into a staging folder given as DESTDIR, so
# that what the install rules write with the prefix in it (the desktop
# entry's program path) names /usr/bin; the package test checks that.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the program links come from dpkg-shlibdeps (Qt, QtKeychain,
# libcurl); what it only loads or reads is named here: the certificate
# authorities for TLS to the mail and FTP servers, a font for the windows
# on a machine without one, and Qt's image plugins, which read WebP photos.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "ca-certificates, fonts-dejavu-core, qt6-image-formats-plugins")
# Qt's extra platform plugins, and a keyring for passwords kept in the desktop's keyring.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-qpa-plugins, gnome-keyring | kwalletmanager")
# The man page compressed, as Debian keeps them.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/PackageManPage.cmake)
include(CPack)
