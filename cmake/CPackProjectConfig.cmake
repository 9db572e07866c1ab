# Read by cpack before it packs: the package's members carry SOURCE_DATE_EPOCH, that of
# cpack's environment when given, else the time the build tree was configured with.
if("$ENV{SOURCE_DATE_EPOCH}" STREQUAL "" AND NOT "${CPACK_TIKMARA_SOURCE_DATE_EPOCH}" STREQUAL "")
    set(ENV{SOURCE_DATE_EPOCH} "${CPACK_TIKMARA_SOURCE_DATE_EPOCH}")
endif()
