# Fails when the executable EXE holds a symbol of a simulated register or bank terminal (read with
# NM -C), or when it does not hold the drivers and back-ends the simulators stand behind (the
# listing would prove nothing).
execute_process(COMMAND ${NM} -C ${EXE} OUTPUT_VARIABLE symbols RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm -C ${EXE} failed (${rc}): ${err}")
endif()
foreach(driver kel::pos::TKkmAtolD10_7:: kel::pos::TKkmStrih105:: kel::pos::TKkmAtol:: kel::pos::TKkmPirit::
    kel::pos::TPayCardsSBRF:: kel::pos::TPayCardsArcus:: kel::pos::TPayCardsInPas::)
  string(FIND "${symbols}" "${driver}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${EXE} holds no symbol of ${driver}")
  endif()
endforeach()
foreach(sim fiscalsim:: atol10sim:: atol8sim:: strihsim:: piritsim:: banksim:: TFptrSim TDrvFRSim TFprnM45Sim TPiritSim
    UseSimulatedRegister SimLiveObjects)
  string(REGEX MATCHALL "[^\n]*${sim}[^\n]*" found "${symbols}")
  if(found)
    list(GET found 0 first)
    message(FATAL_ERROR "${EXE} holds simulated-register code: ${first}")
  endif()
endforeach()
message(STATUS "${EXE}: no simulated register")
