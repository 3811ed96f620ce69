-- A loop whose body branches on comparisons: 50,000,000 iterations.
local sum = 0
for i = 0, 50000000 - 1 do
  if i % 3 == 0 then
    sum = sum + (i & 15)
  elseif i > 25000000 then
    sum = sum - 1
  end
end
print(sum)
