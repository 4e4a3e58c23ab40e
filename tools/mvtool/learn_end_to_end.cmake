# End-to-end run of the learning commands on a small synthetic data set:
# synth-dataset -> samples-from-images -> train (both learners) -> recognize
# -> eval. Run by CTest:
#   cmake -DMVTOOL=<mvtool> -DWORK=<scratch folder> -P learn_end_to_end.cmake

include(${CMAKE_CURRENT_LIST_DIR}/end_to_end_helpers.cmake)

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

run(synth-dataset --out ${WORK}/train --kinds 3 --per-kind 3 --breads 2 --seed 11)
run(synth-dataset --out ${WORK}/test --kinds 3 --per-kind 2 --breads 2 --seed 12)
run(samples-from-images ${WORK}/train ${WORK}/samples)
file(GLOB sample_files ${WORK}/samples/RecogItem_*.csv)
file(GLOB region_images ${WORK}/samples/images/1001/*@1001.png)
if(NOT sample_files OR NOT region_images)
  message(FATAL_ERROR "samples-from-images wrote no sample file or region image")
endif()

foreach(mode 0 3)
  set(model ${WORK}/model-${mode}.xml)
  run(train ${WORK}/samples ${model} --mode ${mode})
  if(NOT EXISTS ${model})
    message(FATAL_ERROR "train --mode ${mode} wrote no model")
  endif()

  file(GLOB images ${WORK}/test/1002/*.png)
  list(GET images 0 image)
  run(recognize ${model} ${image} --json)
  string(JSON regions GET "${OUT}" regions)
  string(JSON count LENGTH "${regions}")
  if(count LESS 1)
    message(FATAL_ERROR "recognize found no region:\n${OUT}")
  endif()
  string(JSON item GET "${OUT}" regions 0 item)
  string(JSON candidates LENGTH "${OUT}" regions 0 candidates)
  if(NOT item STREQUAL "1002" OR NOT candidates EQUAL 3)
    message(FATAL_ERROR "recognize --mode ${mode}: unexpected answer:\n${OUT}")
  endif()
  # Passes after the first (timed apart) answer with the same regions.
  set(once "${regions}")
  run(recognize ${model} ${image} --json --repeat 3)
  string(JSON regions GET "${OUT}" regions)
  string(JSON warm GET "${OUT}" warm_tray_ms)
  if(NOT regions STREQUAL once OR warm LESS 0)
    message(FATAL_ERROR "recognize --repeat 3 answered otherwise than one pass:\n${OUT}")
  endif()

  run(eval ${model} ${WORK}/test --json --threads 2)
  string(JSON top1 GET "${OUT}" top1)
  string(JSON evaluated GET "${OUT}" regions)
  string(JSON per_item LENGTH "${OUT}" per_item)
  if(evaluated LESS 6 OR per_item LESS 3 OR top1 LESS 0.9)
    message(FATAL_ERROR "eval --mode ${mode}: ${OUT}")
  endif()
  message("mode ${mode}: top-1 ${top1} on ${evaluated} regions")
endforeach()

# Close-up photos, as a shop registers its breads: one bread per JPEG, a
# different background in every photo, each photo taken whole as one region.
run(synth-photos --out ${WORK}/photos --kinds 3 --per-kind 20 --seed 3)
run(synth-photos --out ${WORK}/photos-test --kinds 3 --per-kind 10 --seed 103)
run(samples-from-images ${WORK}/photos ${WORK}/photo-samples --whole-image)
foreach(mode 0 3)
  set(model ${WORK}/photo-model-${mode}.xml)
  run(train ${WORK}/photo-samples ${model} --mode ${mode})
  # A training photo comes back as its own item, close to it.
  run(recognize ${model} ${WORK}/photos/1002/1002_0000.jpg --whole-image --json)
  string(JSON item GET "${OUT}" regions 0 item)
  string(JSON flags GET "${OUT}" regions 0 flags)
  if(NOT item STREQUAL "1002" OR (mode EQUAL 0 AND flags MATCHES "excluded"))
    message(FATAL_ERROR "recognize --mode ${mode} of a training photo:\n${OUT}")
  endif()
  run(eval ${model} ${WORK}/photos-test --whole-image --json)
  string(JSON top1 GET "${OUT}" top1)
  if(mode EQUAL 0)
    set(least 0.8)
  else()
    set(least 0.6)
  endif()
  if(top1 LESS least)
    message(FATAL_ERROR "eval --mode ${mode} of held-out photos: ${OUT}")
  endif()
  message("photos, mode ${mode}: top-1 ${top1}")
endforeach()

# A settings file with one key of its own means the defaults for every other
# key: the models learned without it still fit.
file(WRITE ${WORK}/one-key.ini "[LEARNING]\nCORRECT_RELIABILITY=0\n")
run(recognize ${WORK}/photo-model-0.xml ${WORK}/photos/1001/1001_0000.jpg --whole-image --json --ini ${WORK}/one-key.ini)
string(JSON item GET "${OUT}" regions 0 item)
if(NOT item STREQUAL "1001")
  message(FATAL_ERROR "recognize --ini with one key:\n${OUT}")
endif()
