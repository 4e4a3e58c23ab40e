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

  run(eval ${model} ${WORK}/test --json --threads 2)
  string(JSON top1 GET "${OUT}" top1)
  string(JSON evaluated GET "${OUT}" regions)
  string(JSON per_item LENGTH "${OUT}" per_item)
  if(evaluated LESS 6 OR per_item LESS 3 OR top1 LESS 0.9)
    message(FATAL_ERROR "eval --mode ${mode}: ${OUT}")
  endif()
  message("mode ${mode}: top-1 ${top1} on ${evaluated} regions")
endforeach()
