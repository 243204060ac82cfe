# Builds the PowerShell home of the real-PowerShell stage: a copy of the
# pristine install with the stand-in assemblies added to its trusted list,
# the stand-in user32 beside them and the process type hook loaded with the
# module that holds Get-Process. Run as
#   cmake -DSRC=<install>/unix -DDST=<pshome> -DSTANDINS=<dir>
#         -DASSEMBLIES=<name=asmver=filever;...> -DUSER32=<file>
#         -DTYPES=<ps1xml> -P make-pshome.cmake
foreach(v SRC DST STANDINS ASSEMBLIES USER32 TYPES)
  if(NOT DEFINED ${v})
    message(FATAL_ERROR "make-pshome: ${v} is not set")
  endif()
endforeach()

file(REMOVE_RECURSE "${DST}")
file(COPY "${SRC}/" DESTINATION "${DST}")

# pwsh resolves `Add-Type -AssemblyName` through the trusted platform list,
# which the host builds from pwsh.deps.json; an app-local assembly beats a
# framework facade of the same name when its version is higher. A stand-in
# for an assembly pwsh ships itself (System.Drawing.Common, where .NET's
# System.Drawing facade sends Bitmap and Graphics) replaces that file and
# keeps its entry.
file(READ "${DST}/pwsh.deps.json" deps)
set(runtime "{}")
foreach(entry IN LISTS ASSEMBLIES)
  string(REPLACE "=" ";" parts "${entry}")
  list(GET parts 0 name)
  list(GET parts 1 asmver)
  list(GET parts 2 filever)
  file(COPY "${STANDINS}/${name}.dll" DESTINATION "${DST}")
  string(FIND "${deps}" "/${name}.dll\"" shipped)
  if(shipped EQUAL -1)
    string(JSON runtime SET "${runtime}" "${name}.dll"
           "{\"assemblyVersion\":\"${asmver}\",\"fileVersion\":\"${filever}\"}")
  endif()
endforeach()
string(JSON target GET "${deps}" runtimeTarget name)
string(JSON deps SET "${deps}" targets "${target}" "OxelStandIns/1.0.0"
       "{\"runtime\":${runtime}}")
string(JSON deps SET "${deps}" libraries "OxelStandIns/1.0.0"
       "{\"type\":\"project\",\"serviceable\":false,\"sha512\":\"\"}")
file(WRITE "${DST}/pwsh.deps.json" "${deps}")

file(COPY "${USER32}" DESTINATION "${DST}")

set(module "${DST}/Modules/Microsoft.PowerShell.Management")
file(COPY "${TYPES}" DESTINATION "${module}")
get_filename_component(types_name "${TYPES}" NAME)
file(READ "${module}/Microsoft.PowerShell.Management.psd1" manifest)
string(REPLACE "NestedModules=" "TypesToProcess=\"${types_name}\"\nNestedModules="
       patched "${manifest}")
if(patched STREQUAL manifest)
  message(FATAL_ERROR "make-pshome: the Management manifest has no NestedModules line")
endif()
file(WRITE "${module}/Microsoft.PowerShell.Management.psd1" "${patched}")
