# End-to-end run of the housekeeping commands on a fresh data root:
# init-root -> copy-tree -> backup (twice) -> cleanup. Run by CTest:
#   cmake -DMVTOOL=<mvtool> -DWORK=<scratch folder> -P housekeeping_end_to_end.cmake

include(${CMAKE_CURRENT_LIST_DIR}/end_to_end_helpers.cmake)

function(expect_file path)
  if(NOT EXISTS ${path})
    message(FATAL_ERROR "missing: ${path}")
  endif()
endfunction()

function(expect_no_file path)
  if(EXISTS ${path})
    message(FATAL_ERROR "still there: ${path}")
  endif()
endfunction()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
set(root ${WORK}/root)
run(init-root ${root})
file(WRITE ${root}/ItemImages/Item_1001.jpg "picture")
file(WRITE ${root}/RecogData/RecogItem_T1_20240301.csv "samples")
file(WRITE ${root}/RecogData/RecogItem_T1_20231101.csv "old samples")
file(WRITE ${root}/RecogData/RecogImages/20240225/Recog_1.jpg "old tray")
file(WRITE ${root}/RecogData/RecogImages/20240301/Recog_2.jpg "tray")
file(WRITE ${root}/RecogData/RecogImages/123/keep.jpg "not a day folder")

# copy-tree: a mirror, then an unchanged second run.
run(copy-tree ${root}/RecogData ${WORK}/mirror --mirror)
expect_file(${WORK}/mirror/RecogImages/20240301/Recog_2.jpg)
run(copy-tree ${root}/RecogData ${WORK}/mirror --mirror)
if(NOT OUT MATCHES "copied 0, skipped [0-9]+, deleted 0, failed 0")
  message(FATAL_ERROR "second copy-tree: ${OUT}")
endif()

# backup to a local location on a fixed day.
run(backup ${root} --to ${WORK}/backup --now 2024-03-02T10:00:00)
expect_file(${WORK}/backup/20240302/Miravel.ini)
expect_file(${WORK}/backup/20240302/ItemImages/Item_1001.jpg)
expect_file(${WORK}/backup/20240302/RecogData/RecogItem_T1_20240301.csv)
run(backup ${root} --to ${WORK}/backup --now 2024-03-02T11:00:00)
if(NOT OUT MATCHES "copied 0,")
  message(FATAL_ERROR "second backup copied again: ${OUT}")
endif()

# cleanup on a fixed day: the default settings keep 3 days of images and 90
# of samples.
run(cleanup ${root} --now 2024-03-02T10:00:00)
expect_no_file(${root}/RecogData/RecogImages/20240225)
expect_file(${root}/RecogData/RecogImages/20240301/Recog_2.jpg)
expect_file(${root}/RecogData/RecogImages/123/keep.jpg)
expect_no_file(${root}/RecogData/RecogItem_T1_20231101.csv)
expect_file(${root}/RecogData/RecogItem_T1_20240301.csv)
