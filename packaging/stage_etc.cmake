# CPack stages everything under the package's /usr; the system's configuration belongs in
# /etc, where the autostart entry is looked for.
set(staged "${CPACK_TEMPORARY_DIRECTORY}/usr/etc")
if(EXISTS "${staged}")
  file(RENAME "${staged}" "${CPACK_TEMPORARY_DIRECTORY}/etc")
endif()
