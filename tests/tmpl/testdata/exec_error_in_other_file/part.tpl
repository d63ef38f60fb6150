x
{{index .List 7}}