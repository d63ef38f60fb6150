x
{{.Name