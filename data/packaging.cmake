# The Debian package, made by CPack from the install rules in this directory:
#   cpack --config <build>/CPackConfig.cmake -B <build>     (./run package does this)
# writes lepetaika_<version>_<arch>.deb. Its Depends come from dpkg-shlibdeps (package dpkg-dev),
# which reads the libraries the game links; the font it asks for by name is not among them.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lepetaika)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Лепетайка developers")
set(CPACK_PACKAGE_CONTACT "The Лепетайка developers <developers@lepetaika.ru>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Russian letters for little children")
set(CPACK_PACKAGE_DESCRIPTION
    "Лепетайка shows a child the Russian letters one at a time, very large: vowels in red, the
others in navy, with the letter's place in the alphabet small in the corner. Two seconds later
the game says the letter's name, and once the voice has finished the next letter comes. After
five minutes the lesson is over.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://lepetaika.ru/)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Liberation Serif stands in for "Times New Roman", which the letter is drawn in.
set(CPACK_DEBIAN_PACKAGE_DEPENDS fonts-liberation2)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
