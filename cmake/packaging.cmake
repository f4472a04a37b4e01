# `cpack` (scripts/package.sh) turns what `cmake --install` installs into a Debian package
# whose dependencies dpkg-shlibdeps reads off the installed programs.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vellix)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "vellix")
set(CPACK_PACKAGE_CONTACT "vellix developers <dev@vellix.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Brokerage reports, trading and a live trading screen in the terminal")
set(CPACK_PACKAGE_DESCRIPTION
    "vellix-cli prints a trading account's status, positions and orders, places and cancels orders and streams broker events as JSON; vellix-tui is a keyboard-driven live trading screen. Both speak to a DXtrade web platform or to Interactive Brokers through TWS or IB Gateway.")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
# The Secret Service needs a running keyring; any provider of it will do.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring | keepassxc")
include(CPack)
