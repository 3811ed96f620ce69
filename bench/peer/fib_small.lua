-- Recursive calls at a size where start-up counts: fib(25).
local function fib(n)
  if n < 2 then return n end
  return fib(n - 1) + fib(n - 2)
end
print(fib(25))
