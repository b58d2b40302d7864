# Installing Kestrine like a desktop tool, and the .deb that carries it.

install(FILES data/io.github.kestrine.Kestrine.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES data/kestrine.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES data/io.github.kestrine.Kestrine.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
# The Expert Witness image type, which the shared MIME database lacks.
install(FILES data/kestrine.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages)
install(FILES docs/man/kestrine.1 docs/man/kestrine-cli.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# Debian keeps a package's licence as doc/<package>/copyright.
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/kestrine)
install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/kestrine RENAME copyright)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kestrine)
set(CPACK_PACKAGE_VENDOR "The Kestrine developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Recover deleted files from FAT12, FAT16, FAT32 and exFAT volumes")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Kestrine lists every directory entry of a FAT or exFAT volume, the deleted ones included, rebuilds long names, "
    "restores the first character of deleted short names, and writes a deleted file's data into a new file. "
    "The examined volume is only read.")
set(CPACK_STRIP_FILES ON)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The Kestrine developers <kestrine@localhost>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The libraries the programs link come from dpkg-shlibdeps; Qt loads SVG
# (the window's icon) through a plugin that no program links, so the
# package names it itself.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6svg6")
# A block device this user may not read is opened through udisks2 where it
# runs; without it such a device needs the disk group.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "udisks2")
include(CPack)
