# The Debian package: `cpack -G DEB` in a build folder configured with the /usr prefix.
set(CPACK_PACKAGE_NAME dialvane95)
set(CPACK_PACKAGE_VENDOR "Fernhill Software")
set(CPACK_PACKAGE_CONTACT "Fernhill Software <support@fernhillsoftware.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "dial-up networking manager with call pricing and chat")
set(CPACK_PACKAGE_DESCRIPTION
    "Dialvane 95 groups phonebook entries under providers and dials a\n\
provider by cycling through its entries with a redial delay; notices\n\
drops and re-establishes them; times and prices every call against the\n\
provider's rate schedule and keeps a billing history; opens a provider's\n\
applications after connecting and closes them at the end; and lets users\n\
who are on line at the same time chat over UDP without a server.")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
# Stripped as Debian's own tools strip, .comment included, by the script below.
set(CPACK_STRIP_FILES OFF)
set(CPACK_DV_STRIP "${CMAKE_STRIP}")
# Strips the programs and pins every file date, so that the same sources give the same bytes.
set(CPACK_PRE_BUILD_SCRIPTS "${CMAKE_CURRENT_LIST_DIR}/PackageFiles.cmake")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://fernhillsoftware.example/dialvane95/")
# The library dependencies come from the programs themselves; Qt's window-system plugins
# are loaded at run time, so no library names them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# xdg-open opens the chat peer list for editing and the help.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, xdg-utils")
# The desktop keyring is found at run time; the fonts are the faces the program maps its
# Arial and Comic Sans MS to (it falls back to DejaVu without them).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "gnome-keyring | kwalletmanager, fonts-liberation, fonts-comic-neue")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
