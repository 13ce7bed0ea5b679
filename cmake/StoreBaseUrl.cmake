# The store's base address is compiled in. Only https is accepted, except plain http on a
# loopback host (a local test or demo store), so a release build can never talk in the clear.
function(check_store_base_url url)
  set(port "(:[0-9]+)?")
  if(url MATCHES "^https://[A-Za-z0-9]([A-Za-z0-9.-]*[A-Za-z0-9])?${port}$"
     OR url MATCHES "^https://\\[[0-9A-Fa-f:.]+\\]${port}$")
    return()
  endif()
  if(url MATCHES "^http://(localhost|127\\.[0-9]+\\.[0-9]+\\.[0-9]+|\\[::1\\])${port}$")
    return()
  endif()
  message(FATAL_ERROR
    "STORE_BASE_URL='${url}' is not accepted: use https://host[:port] without a path "
    "(plain http only for localhost, 127.x.x.x or [::1]).")
endfunction()
